#pragma once

// A cheap pre-check of XML text before it reaches a parser: JUCE's parser
// recurses once per nesting level and expands entities from a document type
// declaration, so a damaged or hostile document could exhaust the stack or
// the memory. Documents this project reads are a few levels deep and small;
// anything far beyond that is refused unparsed. Plain C++, shared by the
// plug-in and its host tool.

#include <cstddef>
#include <cstring>

namespace quibxml
{

struct Limits
{
    std::size_t maxBytes;
    int maxDepth;
};

// True when every multi-byte sequence of the UTF-8 text is complete: JUCE's
// UTF-8 reader trusts a lead byte and would read past the end of a cut one.
inline bool isCompleteUtf8 (const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length;)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        const std::size_t extra = lead < 0x80   ? 0
                                  : lead < 0xC0 ? 99
                                  : lead < 0xE0 ? 1
                                  : lead < 0xF0 ? 2
                                  : lead < 0xF8 ? 3
                                                : 99;
        if (extra == 99 || i + extra >= length)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char> (text[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// True when `text` (size bytes, or up to a zero byte) is at most maxBytes
// long, is complete UTF-8, nests elements at most maxDepth deep and declares
// no document type (and so no entities). Says nothing about whether it is
// well formed.
inline bool isWithinLimits (const char* text, std::size_t size, Limits limits)
{
    if (text == nullptr)
        return true;
    const void* zero = std::memchr (text, 0, size);
    const std::size_t length =
        zero != nullptr ? static_cast<std::size_t> (static_cast<const char*> (zero) - text) : size;
    if (length > limits.maxBytes || ! isCompleteUtf8 (text, length))
        return false;

    auto startsWith = [&] (std::size_t at, const char* prefix)
    {
        const std::size_t n = std::strlen (prefix);
        return at + n <= length && std::memcmp (text + at, prefix, n) == 0;
    };
    // Index just past `terminator` at or after `from`, or length when absent.
    auto skipPast = [&] (std::size_t from, const char* terminator)
    {
        const std::size_t n = std::strlen (terminator);
        for (std::size_t i = from; i + n <= length; ++i)
            if (std::memcmp (text + i, terminator, n) == 0)
                return i + n;
        return length;
    };

    int depth = 0;
    bool seenElement = false;
    std::size_t i = 0;
    while (i < length)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        if (startsWith (i, "<?"))
        {
            // Only a leading declaration: JUCE's parser loops for ever on a
            // processing instruction between two pieces of text.
            if (seenElement)
                return false;
            i = skipPast (i + 2, "?>");
            continue;
        }
        if (startsWith (i, "<!--"))
        {
            i = skipPast (i + 4, "-->");
            continue;
        }
        if (startsWith (i, "<!"))
            return false; // a document type or entity declaration, or CDATA: none of ours has one
        if (startsWith (i, "</"))
        {
            --depth;
            i = skipPast (i + 2, ">");
            continue;
        }

        // An opening tag: find its end outside quoted attribute values.
        seenElement = true;
        char quote = 0;
        std::size_t end = i + 1;
        for (; end < length; ++end)
        {
            const char c = text[end];
            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        const bool selfClosing = end < length && text[end - 1] == '/';
        if (! selfClosing && ++depth > limits.maxDepth)
            return false;
        i = end + 1;
    }
    return true;
}

// The same check on the XML text of a JUCE binary XML block (the magic
// "VC2!", a 32-bit little-endian length, the text): exactly the bytes that
// AudioProcessor::getXmlFromBinary would hand to its parser. A block that is
// not of that form passes, since the parser never sees it.
inline bool isBinaryXmlWithinLimits (const void* data, int sizeInBytes, Limits limits)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;
    const auto* bytes = static_cast<const unsigned char*> (data);
    auto littleEndian = [bytes] (int at)
    {
        return static_cast<unsigned int> (bytes[at]) | (static_cast<unsigned int> (bytes[at + 1]) << 8)
               | (static_cast<unsigned int> (bytes[at + 2]) << 16) | (static_cast<unsigned int> (bytes[at + 3]) << 24);
    };
    if (littleEndian (0) != 0x21324356u)
        return true;
    const auto length = static_cast<int> (littleEndian (4));
    if (length <= 0)
        return true;
    const int available = sizeInBytes - 8;
    return isWithinLimits (reinterpret_cast<const char*> (bytes + 8),
                           static_cast<std::size_t> (length < available ? length : available), limits);
}

} // namespace quibxml
