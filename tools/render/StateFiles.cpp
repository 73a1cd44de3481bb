/*
 * Reads, validates, rebuilds and writes the plug-in state files. The envelope is a JUCE binary XML
 * block whose root holds base64 IComponent and IEditController parts. readStateData checks each
 * part's stated size before decoding and parses the component into the plug-in's document.
 * cleanStateBlock rebuilds the component from that document plus a fresh bypass record. loadState
 * runs both before handing the result to the plug-in, while saveState writes the plug-in's own
 * block unchanged.
 */
#include "render/StateFiles.h"

#include "render/CommandLine.h"
#include "render/OutputFile.h"

namespace quibrender
{
namespace
{
// A state file is a few kilobytes; anything far larger is not one.
constexpr juce::int64 kMaxStateFileBytes = 1 << 20;
// The parser's byte limit equals the file size cap.
constexpr quibxml::Limits kStateFileLimits { static_cast<std::size_t> (kMaxStateFileBytes), 8 };

const char* const kEnvelopeTag = "VST3PluginState";
const char* const kComponentTag = "IComponent";
const char* const kControllerTag = "IEditController";

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// JUCE keeps each part as "<size>.<base64>" text and allocates <size> bytes
// before decoding. The size must be a plain number that the characters after
// the dot can actually hold.
bool holdsItsStatedSize (const juce::String& text)
{
    const int dot = text.indexOfChar ('.');
    if (dot < 0)
        return false;
    const auto size = text.substring (0, dot).trim();
    // At most 10 digits and no sign, so getLargeIntValue cannot overflow and cannot give a
    // negative value.
    if (size.isEmpty() || size.length() > 10 || ! size.containsOnly ("0123456789"))
        return false;
    const auto payloadCharacters = (juce::int64) (text.length() - dot - 1);
    // Base64 carries 6 bits per character. "12." followed by 16 characters allows at most 16 * 6 /
    // 8 = 12 bytes, so a stated size of 12 passes and 13 fails.
    return size.getLargeIntValue() <= payloadCharacters * 6 / 8;
}

// JUCE's VST3 wrapper keeps its bypass switch after the plug-in's block:
// a zero, the record as a value tree, the record's size and a marker.
juce::MemoryBlock bypassRecord (bool bypassed)
{
    static constexpr const char* marker = "JUCEPrivateData";
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    juce::ValueTree record (marker);
    record.setProperty ("Bypass", bypassed, nullptr);
    record.writeToStream (out);
    // Counts the bytes written after the leading zero, which is the record's own length.
    out.writeInt64 ((juce::int64) out.getDataSize() - (juce::int64) sizeof (juce::int64));
    out << marker;
    return out.getMemoryBlock();
}

// Where the plug-in's block ends in the component part (its length field
// has been read already, and is positive).
std::size_t pluginBlockEnd (const juce::MemoryBlock& component)
{
    // The block is binary XML: an 8-byte header whose second four bytes hold the text length, then
    // the text and its terminating zero. A length of 100 ends at byte 109, capped at the part's
    // size.
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
    return (std::size_t) std::min<juce::uint64> (component.getSize(), 8 + (juce::uint64) length + 1);
}

// The plug-in's document written out again as its block.
juce::MemoryBlock pluginBlock (const quibxml::Document& document)
{
    // Roots are owned here; each child passes to its parent through addChildElement. A parent
    // index must refer to an element earlier in the list.
    std::vector<std::unique_ptr<juce::XmlElement>> owned;
    std::vector<juce::XmlElement*> elements;
    elements.reserve (document.elements.size());
    for (const auto& element : document.elements)
    {
        auto xml = std::make_unique<juce::XmlElement> (fromUtf8 (element.tag));
        for (const auto& [name, value] : element.attributes)
            xml->setAttribute (juce::Identifier (fromUtf8 (name)), fromUtf8 (value));
        elements.push_back (xml.get());
        if (element.parent >= 0)
            elements[(std::size_t) element.parent]->addChildElement (xml.release());
        else
            owned.push_back (std::move (xml));
    }
    juce::MemoryBlock block;
    // Only the first root is written, which is the document's root element.
    juce::AudioProcessor::copyXmlToBinary (*owned.front(), block);
    return block;
}
} // namespace

Outcome readStateData (const juce::MemoryBlock& data, const juce::String& name, StateFile& state)
{
    // Reset first, so that nothing from an earlier read survives a failure.
    state = {};
    const auto notAState = toolError ("not a state file written by " + juce::String (kToolName) + ": " + name);
    quibxml::Document envelope;
    if ((juce::int64) data.getSize() > kMaxStateFileBytes
        || ! quibxml::parseBinaryBlock (data.getData(), data.getSize(), kStateFileLimits, envelope)
        || envelope.root().tag != kEnvelopeTag)
        return notAState;

    const auto damaged = toolError ("damaged state file (a part's stated size does not match its data): " + name);
    for (const auto& element : envelope.elements)
    {
        const bool isComponent = element.tag == kComponentTag;
        // Only direct children of the envelope's root are read as parts.
        if (element.parent != 0 || ! (isComponent || element.tag == kControllerTag))
            continue;
        auto& part = isComponent ? state.component : state.controller;
        if (part.has_value())
            continue; // JUCE reads the first of each
        const auto text = fromUtf8 (element.text).trim();
        part.emplace();
        // The size check comes before decoding, so a false size never leads to a large allocation.
        if (! holdsItsStatedSize (text) || ! part->fromBase64Encoding (text))
            return damaged;
    }

    if (state.component.has_value())
        quibxml::parseBinaryBlock (state.component->getData(), state.component->getSize(), quibxml::kPluginStateLimits,
                                   state.plugin);
    return {};
}

juce::MemoryBlock cleanStateBlock (const StateFile& state)
{
    juce::XmlElement envelope (kEnvelopeTag);
    // Without a parsed document the component part is left out, so the plug-in receives only the
    // controller part.
    if (state.component.has_value() && ! state.plugin.elements.empty())
    {
        auto component = pluginBlock (state.plugin);
        const auto& original = *state.component;
        const auto tail = pluginBlockEnd (original);
        const auto bypassed = bypassRecord (true);
        // The file counts as bypassed only if its bytes after the plug-in's block equal a bypassed
        // record exactly; any other trailing data gives a record that is not bypassed.
        const auto record =
            bypassRecord (original.getSize() - tail == bypassed.getSize()
                          && std::memcmp (original.begin() + tail, bypassed.getData(), bypassed.getSize()) == 0);
        component.append (record.getData(), record.getSize());
        envelope.createNewChildElement (kComponentTag)->addTextElement (component.toBase64Encoding());
    }
    if (state.controller.has_value())
        envelope.createNewChildElement (kControllerTag)->addTextElement (state.controller->toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (envelope, block);
    return block;
}

Outcome loadState (juce::AudioPluginInstance& plugin, const juce::String& path, StateFile& state)
{
    const auto file = fileFromArgument (path);
    juce::MemoryBlock data;
    if (! file.existsAsFile())
        return toolError ("cannot read state file " + file.getFullPathName());
    // The size is checked before loading, so an oversized file is never read into memory.
    if (file.getSize() > kMaxStateFileBytes)
        return toolError ("not a state file written by " + juce::String (kToolName)
                          + " (too large): " + file.getFullPathName());
    if (! file.loadFileAsData (data) || data.isEmpty())
        return toolError ("cannot read state file " + file.getFullPathName());

    if (auto failure = readStateData (data, file.getFullPathName(), state))
        return failure;

    const auto clean = cleanStateBlock (state);
    // This call reports nothing back; warnIfStateNotTaken compares values afterwards.
    plugin.setStateInformation (clean.getData(), (int) clean.getSize());
    return {};
}

Outcome saveState (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    juce::MemoryBlock data;
    plugin.getStateInformation (data);

    // The block is written exactly as the plug-in returns it, with no rebuilding.
    return writeOutput (path,
                        [&] (const juce::File& temp) -> Outcome
                        {
                            if (! temp.replaceWithData (data.getData(), data.getSize()))
                                return toolError ("cannot write " + temp.getFullPathName());
                            return {};
                        });
}
} // namespace quibrender
