/*
 * Parses saved-state XML with expat into the flat element list of Document. startElement appends
 * each element with its parent index from the stack of open elements, characterData appends text
 * to the innermost open one, and endElement pops it. ParseContext carries the limits, that stack
 * and a refused flag, which the depth check and any document type declaration set as they stop the
 * parser. parseDocument clears and refills the document and empties it again on any failure.
 * parseBinaryBlock checks and strips the binary header first, then hands the text to
 * parseDocument.
 */
#include "StateDocument.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace quibxml
{
namespace
{
struct ParseContext
{
    XML_Parser parser;
    Limits limits;
    Document& document;
    std::vector<int> open; // indices of the elements not yet closed
    // Checked after XML_Parse alongside its status, so a stop requested by a handler counts as
    // failure whatever status comes back.
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }
};

ParseContext& contextOf (void* userData)
{
    return *static_cast<ParseContext*> (userData);
}

void startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto& context = contextOf (userData);
    auto& elements = context.document.elements;
    // open.size() is the depth the new element would have, 0 for the root. With maxDepth 8, an
    // element is refused once nine are already open, that is at depth 9.
    if ((int) context.open.size() > context.limits.maxDepth)
    {
        context.refuse();
        return;
    }
    Element element;
    element.tag = name;
    element.parent = context.open.empty() ? -1 : context.open.back();
    // expat passes attributes as alternating name and value pointers ending in a null name.
    for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
        element.attributes.emplace_back (attribute[0], attribute[1]);
    // The index is taken before push_back, so it equals the new element's position in elements.
    context.open.push_back ((int) elements.size());
    elements.push_back (std::move (element));
}

void endElement (void* userData, const XML_Char*)
{
    contextOf (userData).open.pop_back();
}

void characterData (void* userData, const XML_Char* text, int length)
{
    auto& context = contextOf (userData);
    if (! context.open.empty())
        context.document.elements[(std::size_t) context.open.back()].text.append (text, (std::size_t) length);
}

// A document type may declare entities and pull in outside files; none of
// ours has one.
void startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    contextOf (userData).refuse();
}

struct ParserDeleter
{
    void operator() (XML_ParserStruct* parser) const { XML_ParserFree (parser); }
};
} // namespace

bool parseDocument (const char* text, std::size_t size, Limits limits, Document& document)
{
    document.elements.clear();
    // XML_Parse takes an int length, hence the INT_MAX bound alongside the caller's limit.
    if (text == nullptr || size > limits.maxBytes || size > (std::size_t) INT_MAX)
        return false;

    // UTF-8 whatever the declaration says: that is how the text was written.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return false;
    ParseContext context { parser.get(), limits, document, {} };
    XML_SetUserData (parser.get(), &context);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler (parser.get(), characterData);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDoctype);
    // Parameter entities are never expanded, so an external subset cannot be pulled in.
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // A document whose parse yields no element at all also fails, so root() is only valid after a
    // true return.
    const bool ok = XML_Parse (parser.get(), text, (int) size, XML_TRUE) == XML_STATUS_OK && ! context.refused
                    && ! document.elements.empty();
    if (! ok)
        document.elements.clear();
    return ok;
}

bool parseBinaryBlock (const void* data, std::size_t size, Limits limits, Document& document)
{
    document.elements.clear();
    if (data == nullptr || size <= 8)
        return false;
    const auto* bytes = static_cast<const unsigned char*> (data);
    auto littleEndian = [bytes] (std::size_t at)
    {
        return static_cast<std::uint32_t> (bytes[at]) | (static_cast<std::uint32_t> (bytes[at + 1]) << 8)
               | (static_cast<std::uint32_t> (bytes[at + 2]) << 16)
               | (static_cast<std::uint32_t> (bytes[at + 3]) << 24);
    };
    if (littleEndian (0) != 0x21324356u)
        return false;
    // Read as signed, so a length with its top bit set becomes negative and is rejected below.
    const auto length = static_cast<std::int32_t> (littleEndian (4));
    if (length <= 0)
        return false;

    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    // Example: size 20 and length 100 give available = min(100, 12) = 12 bytes of text.
    std::size_t available = std::min<std::size_t> ((std::size_t) length, size - 8);
    if (const void* zero = std::memchr (text, 0, available))
        available = (std::size_t) (static_cast<const char*> (zero) - text);
    return parseDocument (text, available, limits, document);
}

const std::string* findAttribute (const Element& element, const std::string& name)
{
    // With duplicate names, the first in document order wins.
    for (const auto& [key, value] : element.attributes)
        if (key == name)
            return &value;
    return nullptr;
}

} // namespace quibxml
