#include "render/StateFiles.h"

#include "render/CommandLine.h"
#include "render/OutputFile.h"

#include "XmlLimits.h"

namespace quibrender
{
namespace
{
// A state file is a few kilobytes; anything far larger is not one.
constexpr juce::int64 kMaxStateFileBytes = 1 << 20;
constexpr quibxml::Limits kStateFileLimits { static_cast<std::size_t> (kMaxStateFileBytes), 8 };

// JUCE keeps each part of a hosted plug-in's state as "<size>.<base64>" text
// and allocates <size> bytes before decoding. The size must be a plain number
// that the characters after the dot can actually hold.
bool holdsItsStatedSize (const juce::String& text)
{
    const int dot = text.indexOfChar ('.');
    if (dot < 0)
        return true; // not decoded at all
    const auto size = text.substring (0, dot).trim();
    if (size.isEmpty() || size.length() > 10 || ! size.containsOnly ("0123456789"))
        return false;
    const auto payloadCharacters = (juce::int64) (text.length() - dot - 1);
    return size.getLargeIntValue() <= payloadCharacters * 6 / 8;
}
} // namespace

Outcome checkStateData (const juce::MemoryBlock& data, const juce::String& name)
{
    const auto notAState = toolError ("not a state file written by " + juce::String (kToolName) + ": " + name);
    if (data.isEmpty() || (juce::int64) data.getSize() > kMaxStateFileBytes
        || ! quibxml::isBinaryXmlWithinLimits (data.getData(), (int) data.getSize(), kStateFileLimits))
        return notAState;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    if (xml == nullptr)
        return notAState;

    for (const auto* part : xml->getChildIterator())
        if (! holdsItsStatedSize (part->getAllSubText()))
            return toolError ("damaged state file (a part's stated size does not match its data): " + name);
    return {};
}

Outcome loadState (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    const auto file = fileFromArgument (path);
    juce::MemoryBlock data;
    if (! file.existsAsFile())
        return toolError ("cannot read state file " + file.getFullPathName());
    if (file.getSize() > kMaxStateFileBytes)
        return toolError ("not a state file written by " + juce::String (kToolName)
                          + " (too large): " + file.getFullPathName());
    if (! file.loadFileAsData (data) || data.isEmpty())
        return toolError ("cannot read state file " + file.getFullPathName());

    if (auto failure = checkStateData (data, file.getFullPathName()))
        return failure;

    plugin.setStateInformation (data.getData(), (int) data.getSize());
    return {};
}

Outcome saveState (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    juce::MemoryBlock data;
    plugin.getStateInformation (data);

    return writeOutput (path,
                        [&] (const juce::File& temp) -> Outcome
                        {
                            if (! temp.replaceWithData (data.getData(), data.getSize()))
                                return toolError ("cannot write " + temp.getFullPathName());
                            return {};
                        });
}
} // namespace quibrender
