// The parameter set as the host sees it: order, names, types, ranges,
// defaults and the text conversions in both directions.
#include <gtest/gtest.h>

#include "PluginProcessor.h"

namespace
{
// One row per float parameter in table order, holding what the host must see: range start and end,
// step, skew, the real default and the text shown for that default.
struct ExpectedFloat
{
    const char* id;
    const char* name;
    float start, end, step, skew, defaultValue;
    // The default texts show each unit's format: whole percent for the 0 to 1 values, one decimal
    // for glide, detune and output, two for reso, none for tone.
    const char* defaultText;
};

const ExpectedFloat kFloatParameters[] = {
    { "glide", "Glide", 0.0f, 500.0f, 0.1f, 0.45f, 60.0f, "60 ms" },
    { "synth", "Synth", 0.0f, 1.0f, 0.001f, 1.0f, 0.6f, "60 %" },
    { "detune", "Detune", 0.0f, 50.0f, 0.1f, 1.0f, 12.0f, "12.0 ct" },
    { "sub", "Sub", 0.0f, 1.0f, 0.001f, 1.0f, 0.4f, "40 %" },
    { "tone", "Tone", 200.0f, 12000.0f, 1.0f, 0.3f, 2500.0f, "2500 Hz" },
    { "reso", "Reso", 0.5f, 8.0f, 0.01f, 0.7f, 3.0f, "3.00 Q" },
    { "envmod", "Env", 0.0f, 1.0f, 0.001f, 1.0f, 0.4f, "40 %" },
    { "drive", "Drive", 0.0f, 1.0f, 0.001f, 1.0f, 0.35f, "35 %" },
    { "verb", "Verb", 0.0f, 1.0f, 0.001f, 1.0f, 0.25f, "25 %" },
    { "mix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 1.0f, "100 %" },
    { "output", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "0.0 dB" },
};

juce::String idOf (juce::AudioProcessorParameter* p)
{
    // A parameter that is not a HostedAudioProcessorParameter gives an empty ID, which then fails
    // the order check instead of crashing.
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
    return hosted != nullptr ? hosted->getParameterID() : juce::String();
}

juce::RangedAudioParameter& param (QuibjovAudioProcessor& p, const char* id)
{
    auto* result = p.apvts.getParameter (id);
    // The message names the ID that failed to resolve; this check is non-fatal, so the helper can
    // still return a reference.
    EXPECT_NE (result, nullptr) << id;
    return *result;
}

// Sets a parameter from host text, as an automation lane or a typed value would.
float setFromText (QuibjovAudioProcessor& p, const char* id, const char* text)
{
    auto& par = param (p, id);
    // getValueForText parses the text into a normalised value, and setting it lets the parameter
    // limit and snap it as it would a host edit.
    par.setValueNotifyingHost (par.getValueForText (text));
    // Returns the real value read back, so callers see the limited, step-snapped result: glide
    // "37.26" comes back as 37.3.
    return par.convertFrom0to1 (par.getValue());
}
} // namespace

TEST (Parameters, HostSeesTwentySevenInTableOrder)
{
    QuibjovAudioProcessor p;
    // The expected order is key and scale, the twelve switches cust0 to cust11, the eleven floats,
    // then match and tune: 2 + 12 + 11 + 2 = 27.
    juce::StringArray expected { "key", "scale" };
    for (int i = 0; i < 12; ++i)
        expected.add ("cust" + juce::String (i));
    expected.addArray (juce::StringArray { "glide", "synth", "detune", "sub", "tone", "reso", "envmod", "drive", "verb",
                                           "mix", "output", "match", "tune" });

    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 27);
    for (int i = 0; i < params.size(); ++i)
    {
        EXPECT_EQ (idOf (params[i]), expected[i]) << "index " << i;
        // Every parameter carries version hint 1 and an empty label; units appear only in the
        // value texts, such as "60 ms".
        EXPECT_EQ (params[i]->getVersionHint(), 1);
        EXPECT_TRUE (params[i]->isAutomatable());
        EXPECT_FALSE (params[i]->isMetaParameter());
        EXPECT_FALSE (params[i]->isOrientationInverted());
        EXPECT_EQ (params[i]->getLabel(), juce::String());
    }
}

TEST (Parameters, FloatRangesDefaultsAndTexts)
{
    QuibjovAudioProcessor p;
    for (const auto& expected : kFloatParameters)
    {
        SCOPED_TRACE (expected.id);
        // Each row's ID must resolve to an AudioParameterFloat, and the trace names the row when
        // it does not.
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (p.apvts.getParameter (expected.id));
        ASSERT_NE (f, nullptr);
        EXPECT_EQ (f->getName (64), juce::String (expected.name));
        const auto& range = f->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.step);
        EXPECT_FLOAT_EQ (range.skew, expected.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (f->get(), expected.defaultValue);
        // getDefaultValue is normalised and is reached through the AudioProcessorParameter
        // interface; mapped back, it must equal the real default that a fresh processor already
        // holds.
        EXPECT_FLOAT_EQ (f->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (f)->getDefaultValue()),
                         expected.defaultValue);
        EXPECT_EQ (f->getCurrentValueAsText(), juce::String (expected.defaultText));
    }
}

TEST (Parameters, ChoicesAndSwitches)
{
    QuibjovAudioProcessor p;
    auto* key = dynamic_cast<juce::AudioParameterChoice*> (p.apvts.getParameter ("key"));
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (p.apvts.getParameter ("scale"));
    ASSERT_NE (key, nullptr);
    ASSERT_NE (scale, nullptr);
    EXPECT_EQ (key->getName (64), "Key");
    EXPECT_EQ (key->choices, (juce::StringArray { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }));
    // Index 9 of the twelve key names is "A".
    EXPECT_EQ (key->getIndex(), 9);
    EXPECT_EQ (key->getCurrentValueAsText(), "A");
    EXPECT_EQ (scale->getName (64), "Scale");
    EXPECT_EQ (scale->choices, (juce::StringArray { "Minor Pentatonic", "Natural Minor", "Harmonic Minor", "Major",
                                                    "Blues", "Dorian", "Phrygian", "Chromatic", "Custom" }));
    EXPECT_EQ (scale->getIndex(), 0);

    // The true entries are degrees 0, 3, 5, 7 and 10, the same bits the default scale mask 0x4A9
    // sets in ProcessorTest's snapshot check.
    const bool degreeDefaults[] = { true, false, false, true, false, true, false, true, false, false, true, false };
    for (int i = 0; i < 12; ++i)
    {
        auto* b = dynamic_cast<juce::AudioParameterBool*> (p.apvts.getParameter ("cust" + juce::String (i)));
        ASSERT_NE (b, nullptr) << i;
        EXPECT_EQ (b->getName (64), "Degree " + juce::String (i));
        EXPECT_EQ (b->get(), degreeDefaults[i]) << i;
    }

    const std::pair<const char*, const char*> switches[] = { { "match", "Level Match" }, { "tune", "Tune" } };
    for (const auto& [id, name] : switches)
    {
        auto* b = dynamic_cast<juce::AudioParameterBool*> (p.apvts.getParameter (id));
        ASSERT_NE (b, nullptr) << id;
        EXPECT_EQ (b->getName (64), juce::String (name));
    }
    // Level Match starts on and Tune starts off.
    EXPECT_TRUE (dynamic_cast<juce::AudioParameterBool*> (p.apvts.getParameter ("match"))->get());
    EXPECT_FALSE (dynamic_cast<juce::AudioParameterBool*> (p.apvts.getParameter ("tune"))->get());
}

TEST (Parameters, TextToValueIsLimitedAndSnapped)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
        const char* shownAs;
    };
    // Each case gives an ID, host text, the real value after limiting and snapping, and the text
    // then shown. Out-of-range text is limited to the nearer end ("250 %" gives 1.0, "-30 dB"
    // gives -24). Units, glued units and leading spaces are accepted. Text that is not a number,
    // such as "loud" or "abc", lands on the range start.
    const Case cases[] = {
        { "synth", "75", 0.75f, "75 %" },
        { "sub", "60 %", 0.6f, "60 %" },
        { "mix", "250 %", 1.0f, "100 %" },
        { "drive", "150", 1.0f, "100 %" },
        { "verb", "-5", 0.0f, "0 %" },
        { "envmod", "loud", 0.0f, "0 %" },
        { "output", "-30 dB", -24.0f, "-24.0 dB" },
        { "output", "18", 12.0f, "12.0 dB" },
        { "output", "-3.5 dB", -3.5f, "-3.5 dB" },
        { "glide", "37.26", 37.3f, "37.3 ms" },
        { "glide", "123.4 ms", 123.4f, "123.4 ms" },
        { "detune", "  7.26ct", 7.3f, "7.3 ct" },
        { "tone", "abc", 200.0f, "200 Hz" },
        { "reso", "0.2", 0.5f, "0.50 Q" },
        { "tone", "nan", 200.0f, "200 Hz" },
        { "output", "-NaN dB", 0.0f, "0.0 dB" },
        { "mix", "nan %", 0.0f, "0 %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.text);
        // A fresh processor per case, so no case's value carries into the next.
        QuibjovAudioProcessor p;
        // The 1e-4 tolerance covers float rounding of snapped steps such as 37.3.
        EXPECT_NEAR (setFromText (p, c.id, c.text), c.value, 1e-4f);
        EXPECT_EQ (param (p, c.id).getCurrentValueAsText(), juce::String (c.shownAs));
    }
}

TEST (Parameters, PercentTextRoundsToWholePercent)
{
    QuibjovAudioProcessor p;
    auto& synth = param (p, "synth");
    // Halves go to the even whole percent, so 0.125 shows as 12 % and 0.375 as 38 %; 0.004, which
    // is 0.4 %, shows as 0 %.
    const std::pair<float, const char*> cases[] = { { 0.6f, "60 %" }, { 1.0f, "100 %" },  { 0.004f, "0 %" },
                                                    { 0.0f, "0 %" },  { 0.125f, "12 %" }, { 0.375f, "38 %" } };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (synth.getText (synth.convertTo0to1 (value), 0), juce::String (text)) << value;
}

// The table's index names must name their own rows: the snapshot reads by index.
TEST (Parameters, TableIndicesNameTheirRows)
{
    using namespace quibparams;
    // A sample of rows: key and scale, three of the degree switches, every float and both
    // switches; the loop below covers all twelve degrees.
    const std::pair<Index, const char*> rows[] = {
        { key, "key" },       { scale, "scale" },   { cust0, "cust0" },   { cust5, "cust5" }, { cust11, "cust11" },
        { glide, "glide" },   { synth, "synth" },   { detune, "detune" }, { sub, "sub" },     { tone, "tone" },
        { reso, "reso" },     { envmod, "envmod" }, { drive, "drive" },   { verb, "verb" },   { mix, "mix" },
        { output, "output" }, { match, "match" },   { tune, "tune" },
    };
    for (const auto& [index, id] : rows)
        EXPECT_STREQ (definitionOf (index).id, id);
    // degreeIndex(i) must reach the row cust<i> for each of the kNumDegrees degrees.
    for (int i = 0; i < kNumDegrees; ++i)
        EXPECT_EQ (juce::String (definitionOf (degreeIndex (i)).id), "cust" + juce::String (i));
    // kCustomScale indexes the scale names and must land on "Custom", choice index 8 in
    // ChoicesAndSwitches.
    EXPECT_STREQ (kScaleNames[kCustomScale], "Custom");
}
