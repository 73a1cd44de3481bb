#include "render/StateFiles.h"

#include "render/CommandLine.h"
#include "render/OutputFile.h"

namespace quibrender
{
Outcome loadState (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    const auto file = fileFromArgument (path);
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.isEmpty())
        return toolError ("cannot read state file " + file.getFullPathName());

    if (juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()) == nullptr)
        return toolError ("not a state file written by " + juce::String (kToolName) + ": " + file.getFullPathName());

    plugin.setStateInformation (data.getData(), (int) data.getSize());
    return {};
}

Outcome saveState (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    juce::MemoryBlock data;
    plugin.getStateInformation (data);

    return writeFileAtomically (fileFromArgument (path),
                                [&] (const juce::File& temp) -> Outcome
                                {
                                    if (! temp.replaceWithData (data.getData(), data.getSize()))
                                        return toolError ("cannot write " + temp.getFullPathName());
                                    return {};
                                });
}
} // namespace quibrender
