/*
 * Compares the values in a state file's plug-in document with those the hosted plug-in holds after
 * restoring it, and warns on stderr when they differ. Only parameters found in the parameter
 * table, in the file and among the host parameters are compared, in the table's units.
 */
#include "render/StateCheck.h"

#include "ParameterTable.h"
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
// The plug-in's own values: its document lists each parameter's value.
std::map<juce::String, double> valuesIn (const quibxml::Document& document)
{
    std::map<juce::String, double> values;
    for (const auto& element : document.elements)
    {
        const auto* id = quibxml::findAttribute (element, "id");
        const auto* value = quibxml::findAttribute (element, "value");
        // Only PARAM elements whose parent index is 0 count. For a duplicate ID, emplace keeps the
        // first, and a value that is not a number reads as 0.
        if (element.parent == 0 && element.tag == "PARAM" && id != nullptr && value != nullptr)
            values.emplace (juce::String::fromUTF8 (id->data(), (int) id->size()),
                            juce::String::fromUTF8 (value->data(), (int) value->size()).getDoubleValue());
    }
    return values;
}
} // namespace

void warnIfStateNotTaken (juce::AudioPluginInstance& plugin, const juce::String& path, const StateFile& state)
{
    if (quietMode())
        return;
    const auto name = fileFromArgument (path).getFullPathName();
    // readStateData leaves the document empty when the component part does not parse, so an empty
    // document here means the part is damaged.
    if (state.component.has_value() && state.plugin.elements.empty())
    {
        std::cerr << kToolName << ": warning: the plug-in did not take the state in " << name
                  << ": its part of the file is damaged" << std::endl;
        return;
    }
    const auto saved = valuesIn (state.plugin);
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
        // The tolerance is half a step or 1e-4 of the range, whichever is larger: a step of 1 over
        // 0 … 100 allows a difference of 0.5.
        if (std::abs (held - it->second) <= std::max (0.5 * (double) d.step, 1e-4 * (double) (d.end - d.start)))
            continue;
        // The first differing parameter becomes the example in the warning; the rest are only
        // counted.
        if (differing++ == 0)
            example = juce::String (d.id) + ": the file holds " + juce::String (it->second) + ", the plug-in "
                      + juce::String (held);
    }
    if (differing > 0)
        std::cerr << kToolName << ": warning: the plug-in did not take the state in " << name << ": " << differing
                  << " of its values differ (" << example << ")" << std::endl;
}
} // namespace quibrender
