/*
 * Loads a VST3 bundle as a hosted plug-in and sets its parameters from text. listParameters pairs
 * each hosted parameter with a readable ID, recovered from the VST3 number through the parameter
 * table or read as four letters, and findParameter accepts that ID or the raw one. applySetting
 * turns a setting's text into a normalised value and sets it with host notification. Number
 * parameters are read against their table entry with units and clamping; stepped ones are matched
 * against their step texts.
 */
#include "render/PluginHost.h"

#include "ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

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
        // Both conversions are entered, so the number matches whichever one the wrapper used.
        // emplace keeps the first ID if two hashes coincide.
        ids.emplace (juce::VST3ClientExtensions::convertJuceParameterId (id, true), id);
        ids.emplace (juce::VST3ClientExtensions::convertJuceParameterId (id, false), id);
    }
    return ids;
}

// A four-letter VST3 id (such as JUCE's bypass, 'byps') reads better as its letters.
std::optional<juce::String> fourCharacterCode (juce::uint32 number)
{
    juce::String code;
    // Reads bytes from the most significant down, so 'byps' has b in the top byte. Any byte that
    // is not a letter rejects the whole number.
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
    // An optional sign and then an optional leading point may precede the first digit. "-.5" and
    // "+3" pass, while "dB" and "." fail.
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

// The table's row of a number parameter with this ID, or nullptr.
const quibparams::Definition* numberDefinition (const juce::String& id)
{
    for (const auto& d : quibparams::kTable)
        if (id == d.id && d.kind == quibparams::Kind::number)
            return &d;
    return nullptr;
}

// Reads TEXT completely as a value of the number parameter D: a number,
// optionally followed by the parameter's unit or a unit with the usual
// prefix (kHz for Hz, s for ms, cents for ct). A value outside the range is
// clamped with a warning. `canonical` is the value as the parameter's own
// text ("2500 Hz", "60 %").
Outcome readNumber (const quibparams::Definition& d, const juce::String& text, juce::String& canonical)
{
    const auto trimmed = text.trim().toStdString();
    char* end = nullptr;
    // strtod stops at the first character outside the number, leaving end at the unit text. If end
    // equals the start, no number was read.
    double number = trimmed.empty() ? 0.0 : std::strtod (trimmed.c_str(), &end);
    const bool percent = d.text == quibparams::Text::percent;
    const juce::String unit = percent ? "%" : d.unit;
    const auto explain = "a number in " + unit + ", " + rangeText (d);
    if (trimmed.empty() || end == trimmed.c_str() || ! std::isfinite (number))
        return toolError ("cannot read \"" + text + "\" as a value of " + d.id + ": it takes " + explain);

    const auto given = juce::String (end).trim();
    struct Scaled
    {
        const char* name;
        double factor;
    };
    // The parameter's own unit scales by 1. Hz also takes kHz, ms takes s, and ct takes cent or
    // cents, so "2.5 kHz" becomes 2500.
    std::vector<Scaled> units { { unit.toRawUTF8(), 1.0 } };
    if (unit == "Hz")
        units.push_back ({ "kHz", 1000.0 });
    else if (unit == "ms")
        units.push_back ({ "s", 1000.0 });
    else if (unit == "ct")
        units.insert (units.end(), { { "cent", 1.0 }, { "cents", 1.0 } });
    // A bare number is already understood. Otherwise the unit must match one name, compared
    // without case, and only the first match scales the number.
    bool understood = given.isEmpty();
    for (const auto& u : units)
    {
        if (! understood && given.equalsIgnoreCase (u.name))
        {
            number *= u.factor;
            understood = true;
        }
    }
    if (! understood)
        return toolError ("cannot read \"" + text + "\" as a value of " + d.id + ": it takes " + explain);

    // In the parameter's own terms: percent knobs hold fractions.
    double own = percent ? number / 100.0 : number;
    if (own < d.start || own > d.end)
    {
        // Out-of-range values are clamped to the table's range and still accepted. The warning is
        // skipped in quiet mode.
        own = std::clamp (own, (double) d.start, (double) d.end);
        if (! quietMode())
            std::cerr << kToolName << ": warning: " << d.id << "=" << text.trim() << " is outside " << rangeText (d)
                      << "; using " << (percent ? juce::String (own * 100.0) : juce::String (own)) << " " << unit
                      << std::endl;
    }
    // The canonical text goes through the parameter's own text reading, so "2.5kHz" on a Hz
    // parameter is handed over as "2500 Hz".
    canonical = (percent ? juce::String (own * 100.0) : juce::String (own)) + " " + unit;
    return {};
}

// Converts TEXT to the parameter's normalised value through the parameter's own
// text conversion, refusing texts the parameter would silently read as zero.
Outcome valueForText (const HostParameter& target, const juce::String& text, float& value)
{
    const auto& p = *target.parameter;
    constexpr int maxEnumeratedSteps = 128;

    // Continuous parameters, and stepped ones with fewer than 2 or more than 128 steps, are read
    // as numbers. Only the rest are matched against their step texts.
    if (! p.isDiscrete() || p.getNumSteps() < 2 || p.getNumSteps() > maxEnumeratedSteps)
    {
        if (const auto* definition = numberDefinition (target.id))
        {
            juce::String canonical;
            if (auto failure = readNumber (*definition, text, canonical))
                return failure;
            value = p.getValueForText (canonical);
            return {};
        }
        if (! startsWithNumber (text))
            return toolError ("cannot read \"" + text + "\" as a value of " + target.id + " (it needs a number)");
        value = p.getValueForText (text);
        return {};
    }

    const auto texts = stepTexts (p);
    auto canonical = text.trim();

    // Two-step parameters also accept on/off, true/false, yes/no and 1/0 in any case. These map to
    // the second and first step text.
    if (texts.size() == 2)
    {
        const auto lower = canonical.toLowerCase();
        if (juce::StringArray { "on", "true", "yes", "1" }.contains (lower))
            canonical = texts[1];
        if (juce::StringArray { "off", "false", "no", "0" }.contains (lower))
            canonical = texts[0];
    }

    // The step texts are matched without regard to case. The value is then taken from the matched
    // step's own text.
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
    // Only the first type found in the bundle is instantiated, at 44100 Hz with 512-sample blocks.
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

        // The ID string is read as a number, the form the VST3 wrapper publishes, for both
        // lookups. When neither matches, the raw ID string stays.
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
    for (const auto& setting : options.settings)
        if (! isAutoSetting (setting))
            if (auto failure = applySetting (plugin, setting.first, setting.second))
                return failure;
    return {};
}

Outcome applySetting (juce::AudioPluginInstance& plugin, const juce::String& id, const juce::String& text)
{
    // The parameters are listed anew on each call, so every setting is looked up against the
    // plug-in's current list.
    const auto parameters = listParameters (plugin);
    const auto* target = findParameter (parameters, id);
    if (target == nullptr)
        return toolError ("unknown parameter ID \"" + id + "\"");

    float value = 0.0f;
    if (auto failure = valueForText (*target, text, value))
        return failure;
    target->parameter->setValueNotifyingHost (value);
    return {};
}
float valueInTableUnits (const HostParameter& parameter, const quibparams::Definition& definition)
{
    // The normalised value is mapped back through the table's own range, step and skew.
    const juce::NormalisableRange<float> range (definition.start, definition.end, definition.step, definition.skew);
    return range.convertFrom0to1 (parameter.parameter->getValue());
}

juce::String rangeText (const quibparams::Definition& d)
{
    if (d.text == quibparams::Text::percent)
        return juce::String (d.start * 100.0f) + " … " + juce::String (d.end * 100.0f) + " %";
    return juce::String (d.start) + " … " + juce::String (d.end) + " " + d.unit;
}
} // namespace quibrender
