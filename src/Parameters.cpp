#include "Parameters.h"

#include <cmath>

namespace quibparams
{
namespace
{
// The text's leading number, 0 when there is none. JUCE's reader also takes
// the word "nan", which would slip past every range limit into the audio path.
float leadingNumber (const juce::String& text)
{
    const float value = text.getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}

// "<number> <unit>" with the given decimals; text back is its leading number.
juce::AudioParameterFloatAttributes unitAttr (const juce::String& unit, int decimals)
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([unit, decimals] (float value, int)
                                      { return juce::String (static_cast<double> (value), decimals) + " " + unit; })
        .withValueFromStringFunction ([] (const juce::String& text) { return leadingNumber (text); });
}

// Whole percent for fractions 0 … 1; text back is read as percent and limited to 0 … 1.
juce::AudioParameterFloatAttributes percentAttr()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float value, int)
                                      { return juce::String (juce::roundToInt (value * 100.0f)) + " %"; })
        .withValueFromStringFunction ([] (const juce::String& text)
                                      { return juce::jlimit (0.0f, 1.0f, leadingNumber (text) * 0.01f); });
}

std::unique_ptr<juce::RangedAudioParameter> createParameter (const Definition& s)
{
    const juce::ParameterID id { s.id, 1 };
    switch (s.kind)
    {
        case Kind::choice:
        {
            juce::StringArray names;
            for (int i = 0; i < s.numChoices; ++i)
                names.add (s.choices[i]);
            return std::make_unique<juce::AudioParameterChoice> (id, s.name, names, static_cast<int> (s.defaultValue));
        }
        case Kind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, s.name, s.defaultValue > 0.5f);
        case Kind::number:
            break;
    }
    return std::make_unique<juce::AudioParameterFloat> (
        id, s.name, juce::NormalisableRange<float> (s.start, s.end, s.step, s.skew), s.defaultValue,
        s.text == Text::percent ? percentAttr() : unitAttr (s.unit, s.decimals));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& s : kTable)
        layout.add (createParameter (s));
    return layout;
}

LiveValues::LiveValues (juce::AudioProcessorValueTreeState& tree)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = tree.getRawParameterValue (kTable[i].id);
        if (values[i] == nullptr)
        {
            jassertfalse; // the tree was not built from this table
            fallback[i].store (kTable[i].defaultValue);
            values[i] = &fallback[i];
        }
        const float initial = values[i]->load();
        lastFinite[i] = std::isfinite (initial) ? initial : kTable[i].defaultValue;
    }
}

float LiveValues::operator[] (Index index)
{
    const auto i = static_cast<size_t> (index);
    const float value = values[i]->load (std::memory_order_relaxed);
    if (std::isfinite (value))
        lastFinite[i] = value;
    return lastFinite[i];
}

} // namespace quibparams
