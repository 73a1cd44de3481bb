#include "render/PluginHost.h"

#include "ParameterTable.h"

#include <map>
#include <optional>

namespace quibrender
{
namespace
{
// JUCE's VST3 wrapper publishes parameters under a 31-bit hash of their
// string ID; hashing the IDs of the plug-in's parameter table maps the
// numbers a host sees back to readable IDs.
std::map<juce::uint32, juce::String> readableParameterIds()
{
    std::map<juce::uint32, juce::String> ids;
    for (const auto& entry : quibparams::kTable)
    {
        const juce::String id (entry.id);
        ids.emplace (juce::VST3ClientExtensions::convertJuceParameterId (id, true), id);
        ids.emplace (juce::VST3ClientExtensions::convertJuceParameterId (id, false), id);
    }
    return ids;
}

// A four-letter VST3 id (such as JUCE's bypass, 'byps') reads better as its letters.
std::optional<juce::String> fourCharacterCode (juce::uint32 number)
{
    juce::String code;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = (char) ((number >> shift) & 0xff);
        if (! juce::CharacterFunctions::isLetter (c))
            return std::nullopt;
        code += juce::String::charToString ((juce::juce_wchar) c);
    }
    return code;
}

bool startsWithNumber (const juce::String& text)
{
    auto t = text.trimStart();
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        t = t.substring (1);
    if (t.startsWithChar ('.'))
        t = t.substring (1);
    return t.isNotEmpty() && juce::CharacterFunctions::isDigit (t[0]);
}

// The display texts of a stepped parameter, one per step (e.g. choice names).
juce::StringArray stepTexts (const juce::HostedAudioProcessorParameter& p)
{
    juce::StringArray texts;
    const auto steps = p.getNumSteps();
    for (int i = 0; i < steps; ++i)
        texts.add (p.getText ((float) i / (float) (steps - 1), 1024));
    return texts;
}

// Converts TEXT to the parameter's normalised value through the parameter's own
// text conversion, refusing texts the parameter would silently read as zero.
Outcome valueForText (const HostParameter& target, const juce::String& text, float& value)
{
    const auto& p = *target.parameter;
    constexpr int maxEnumeratedSteps = 128;

    if (! p.isDiscrete() || p.getNumSteps() < 2 || p.getNumSteps() > maxEnumeratedSteps)
    {
        if (! startsWithNumber (text))
            return toolError ("cannot read \"" + text + "\" as a value of " + target.id + " (it needs a number)");
        value = p.getValueForText (text);
        return {};
    }

    const auto texts = stepTexts (p);
    auto canonical = text.trim();

    if (texts.size() == 2)
    {
        const auto lower = canonical.toLowerCase();
        if (juce::StringArray { "on", "true", "yes", "1" }.contains (lower))
            canonical = texts[1];
        if (juce::StringArray { "off", "false", "no", "0" }.contains (lower))
            canonical = texts[0];
    }

    const auto index = texts.indexOf (canonical, true);
    if (index < 0)
        return toolError ("\"" + text + "\" is not a value of " + target.id + " (one of: " + texts.joinIntoString (", ")
                          + ")");

    value = p.getValueForText (texts[index]);
    return {};
}
} // namespace

//==============================================================================
Outcome loadPlugin (const juce::String& path, std::unique_ptr<juce::AudioPluginInstance>& instance)
{
    const auto bundle = fileFromArgument (path);
    if (! bundle.exists())
        return toolError ("plug-in bundle not found: " + bundle.getFullPathName());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        return toolError ("not a loadable VST3 bundle: " + bundle.getFullPathName());

    juce::String error;
    instance = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    if (instance == nullptr)
        return toolError ("cannot instantiate " + types[0]->name + ": " + (error.isEmpty() ? "unknown error" : error));

    return {};
}

std::vector<HostParameter> listParameters (juce::AudioPluginInstance& plugin)
{
    const auto readable = readableParameterIds();
    std::vector<HostParameter> result;

    for (int index = 0; index < plugin.getParameters().size(); ++index)
    {
        auto* p = plugin.getHostedParameter (index);
        if (p == nullptr)
            continue;

        const auto number = (juce::uint32) p->getParameterID().getLargeIntValue();
        juce::String id = p->getParameterID();

        if (auto it = readable.find (number); it != readable.end())
            id = it->second;
        else if (auto code = fourCharacterCode (number))
            id = *code;

        result.push_back ({ p, id, number });
    }
    return result;
}

const HostParameter* findParameter (const std::vector<HostParameter>& parameters, const juce::String& id)
{
    for (auto& p : parameters)
        if (p.id == id || p.parameter->getParameterID() == id)
            return &p;

    return nullptr;
}

Outcome applySettings (juce::AudioPluginInstance& plugin, const Options& options)
{
    if (options.settings.empty())
        return {};

    const auto parameters = listParameters (plugin);
    for (const auto& [id, text] : options.settings)
    {
        const auto* target = findParameter (parameters, id);
        if (target == nullptr)
            return toolError ("unknown parameter ID \"" + id + "\"");

        float value = 0.0f;
        if (auto failure = valueForText (*target, text, value))
            return failure;
        target->parameter->setValueNotifyingHost (value);
    }
    return {};
}
} // namespace quibrender
