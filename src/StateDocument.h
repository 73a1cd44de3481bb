#pragma once

// Saved-state documents read from outside (a host's project, a preset, a
// state file) with expat, a streaming parser made for untrusted input: no
// recursion, no document type, no entities beyond XML's own, complete UTF-8,
// and limits on size and nesting. The result is a flat list of elements that
// callers turn into their own structures, so no other parser ever sees the
// text. Plain C++, shared by the plug-in and its host tool.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quibxml
{

struct Limits
{
    std::size_t maxBytes;
    int maxDepth; // elements nested inside the root, the root being depth 0
};

// The plug-in's own document is two levels deep and about 2 KB; a block far
// beyond that is damaged or hostile and is refused.
constexpr Limits kPluginStateLimits { 64 * 1024, 8 };

struct Element
{
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order
    std::string text; // the element's own character data, children's left out
    int parent = -1; // index of the enclosing element, -1 for the root
};

// Every element in document order; the root is elements[0].
struct Document
{
    std::vector<Element> elements;

    const Element& root() const { return elements.front(); }
};

// Parses `size` bytes of UTF-8 text. False, with `document` cleared, when the
// text is not one well-formed document within the limits, or declares a
// document type.
bool parseDocument (const char* text, std::size_t size, Limits limits, Document& document);

// The same for the text of a JUCE binary XML block: the magic "VC2!", a 32-bit
// little-endian length n > 0, then min (n, size - 8) bytes of text that end
// early at a zero byte. False for anything else.
bool parseBinaryBlock (const void* data, std::size_t size, Limits limits, Document& document);

// The value of the attribute `name`, or nullptr.
const std::string* findAttribute (const Element& element, const std::string& name);

} // namespace quibxml
