#include "render/StateCheck.h"

#include "ParameterTable.h"
#include "XmlLimits.h"
#include "render/CommandLine.h"
#include "render/PluginHost.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

namespace quibrender
{
namespace
{
// The plug-in's own values inside a state file: its component part holds
// the plug-in's state block, whose document lists each parameter's value.
std::map<juce::String, double> valuesInStateFile (const juce::MemoryBlock& data)
{
    std::map<juce::String, double> values;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock part;
    if (component == nullptr || ! part.fromBase64Encoding (component->getAllSubText().trim()))
        return values;

    static constexpr char magic[] = { 'V', 'C', '2', '!' };
    const auto* bytes = static_cast<const char*> (part.getData());
    const auto* end = bytes + part.getSize();
    const auto* found = std::search (bytes, end, magic, magic + 4);
    // Parsed only within the limits the plug-in itself reads its state under.
    if (found == end || ! quibxml::isBinaryXmlWithinLimits (found, (int) (end - found), { 64 * 1024, 8 }))
        return values;
    const auto document = juce::AudioProcessor::getXmlFromBinary (found, (int) (end - found));
    if (document == nullptr)
        return values;
    for (const auto* param : document->getChildWithTagNameIterator ("PARAM"))
        values.emplace (param->getStringAttribute ("id"), param->getDoubleAttribute ("value"));
    return values;
}
} // namespace

void warnIfStateNotTaken (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    if (quietMode())
        return;
    const auto file = fileFromArgument (path);
    const auto& name = file.getFullPathName();
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return;
    const auto saved = valuesInStateFile (data);
    const auto parameters = listParameters (plugin);
    int differing = 0;
    juce::String example;
    for (const auto& d : quibparams::kTable)
    {
        const auto it = saved.find (d.id);
        const auto* p = findParameter (parameters, d.id);
        if (it == saved.end() || p == nullptr)
            continue;
        const double held = valueInTableUnits (*p, d);
        if (std::abs (held - it->second) <= std::max (0.5 * (double) d.step, 1e-4 * (double) (d.end - d.start)))
            continue;
        if (differing++ == 0)
            example = juce::String (d.id) + ": the file holds " + juce::String (it->second) + ", the plug-in "
                      + juce::String (held);
    }
    if (differing > 0)
        std::cerr << kToolName << ": warning: the plug-in did not take the state in " << name << ": " << differing
                  << " of its values differ (" << example << ")" << std::endl;
}
} // namespace quibrender
