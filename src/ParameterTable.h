#pragma once

// The plug-in's 27 parameters, defined once: ID, name, kind, range, default
// and text style. Everything else (the processor's layout, the per-block
// snapshot, the editor's controls, the host tool's listing) is derived from
// this table. Plain data, so that tools can use it without the plug-in.

#include <array>
#include <cstddef>

namespace quibparams
{

// Index of each parameter in the table, which is also the host's order.
enum Index : int
{
    key,
    scale,
    cust0,
    cust1,
    cust2,
    cust3,
    cust4,
    cust5,
    cust6,
    cust7,
    cust8,
    cust9,
    cust10,
    cust11,
    glide,
    synth,
    detune,
    sub,
    tone,
    reso,
    envmod,
    drive,
    verb,
    mix,
    output,
    match,
    tune,
    count
};

enum class Kind
{
    choice, // an index into `choices`
    toggle, // 0 or 1
    number // a float with range, step and skew
};

// How a number turns into text: "<value> <unit>" with `decimals`, or whole percent.
enum class Text
{
    none,
    unit,
    percent
};

struct Definition
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end, step, skew;
    float defaultValue;
    Text text = Text::none;
    const char* unit = "";
    int decimals = 0;
    const char* const* choices = nullptr;
    int numChoices = 0;
};

constexpr int kNumNotes = 12;
constexpr const char* kNoteNames[kNumNotes] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

constexpr int kNumScales = 9;
constexpr const char* kScaleNames[kNumScales] = {
    "Minor Pentatonic", "Natural Minor", "Harmonic Minor", "Major", "Blues", "Dorian", "Phrygian", "Chromatic", "Custom"
};

// The "scale" index whose notes come from the twelve degree switches.
constexpr int kCustomScale = 8;

// Degree switches: "cust<i>" says whether the note i semitones above the key
// is in the custom scale. Defaults to the minor pentatonic set.
constexpr int kNumDegrees = 12;
constexpr int kDefaultCustomDegrees = 0x4A9;

constexpr Definition choice (const char* id, const char* name, const char* const* choices, int numChoices,
                             int defaultIndex)
{
    return { id,
             name,
             Kind::choice,
             0.0f,
             static_cast<float> (numChoices - 1),
             1.0f,
             1.0f,
             static_cast<float> (defaultIndex),
             Text::none,
             "",
             0,
             choices,
             numChoices };
}

constexpr Definition toggle (const char* id, const char* name, bool defaultOn)
{
    return { id, name, Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, defaultOn ? 1.0f : 0.0f };
}

constexpr Definition degree (int i, const char* id, const char* name)
{
    return toggle (id, name, ((kDefaultCustomDegrees >> i) & 1) != 0);
}

constexpr Definition withUnit (const char* id, const char* name, float start, float end, float step, float skew,
                               float defaultValue, const char* unit, int decimals)
{
    return { id, name, Kind::number, start, end, step, skew, defaultValue, Text::unit, unit, decimals };
}

constexpr Definition percent (const char* id, const char* name, float defaultValue)
{
    return { id, name, Kind::number, 0.0f, 1.0f, 0.001f, 1.0f, defaultValue, Text::percent, "%", 0 };
}

constexpr std::array<Definition, count> kTable = {
    choice ("key", "Key", kNoteNames, kNumNotes, 9),
    choice ("scale", "Scale", kScaleNames, kNumScales, 0),
    degree (0, "cust0", "Degree 0"),
    degree (1, "cust1", "Degree 1"),
    degree (2, "cust2", "Degree 2"),
    degree (3, "cust3", "Degree 3"),
    degree (4, "cust4", "Degree 4"),
    degree (5, "cust5", "Degree 5"),
    degree (6, "cust6", "Degree 6"),
    degree (7, "cust7", "Degree 7"),
    degree (8, "cust8", "Degree 8"),
    degree (9, "cust9", "Degree 9"),
    degree (10, "cust10", "Degree 10"),
    degree (11, "cust11", "Degree 11"),
    withUnit ("glide", "Glide", 0.0f, 500.0f, 0.1f, 0.45f, 60.0f, "ms", 0),
    percent ("synth", "Synth", 0.6f),
    withUnit ("detune", "Detune", 0.0f, 50.0f, 0.1f, 1.0f, 12.0f, "ct", 1),
    percent ("sub", "Sub", 0.4f),
    withUnit ("tone", "Tone", 200.0f, 12000.0f, 1.0f, 0.3f, 2500.0f, "Hz", 0),
    withUnit ("reso", "Reso", 0.5f, 8.0f, 0.01f, 0.7f, 3.0f, "Q", 2),
    percent ("envmod", "Env", 0.4f),
    percent ("drive", "Drive", 0.35f),
    percent ("verb", "Verb", 0.25f),
    percent ("mix", "Mix", 1.0f),
    withUnit ("output", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", 1),
    toggle ("match", "Level Match", true),
    toggle ("tune", "Tune", false),
};

constexpr const Definition& definitionOf (Index index)
{
    return kTable[static_cast<std::size_t> (index)];
}

// The degree switch for `degree` semitones above the key (0 … 11).
constexpr Index degreeIndex (int degree)
{
    return static_cast<Index> (cust0 + degree);
}

} // namespace quibparams
