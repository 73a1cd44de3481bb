#pragma once

// What the tuner heard and did, hop by hop: the input run through the
// plug-in's own voice engine in process, with the key, scale, glide and tune
// the hosted plug-in holds, written as CSV (--pitch-csv).

#include "render/AudioInput.h"
#include "render/Outcome.h"
#include "render/PitchAnalysis.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

namespace quibrender
{
// The tracking settings a trace ran with.
struct TraceSettings
{
    int key = 9;
    int scaleIndex = 0;
    std::uint16_t scaleMask = 0xFFF;
    std::uint16_t customDegrees = 0; // the degree switches, bit i for cust<i>
};

// The hosted plug-in's key, scale and custom degrees.
TraceSettings traceSettings (juce::AudioPluginInstance& plugin);

// The engine's tracking settings from the hosted plug-in's parameters.
quib::EngineParams trackingParams (juce::AudioPluginInstance& plugin);

// Runs the input through the engine with the plug-in's current tracking
// settings; one row per analysis hop.
Outcome tracePitch (juce::AudioPluginInstance& plugin, InputAudio& input, std::vector<PitchRow>& rows,
                    TraceSettings& settings);

// Runs the input, from its start, through the engine with `params`.
Outcome traceInput (InputAudio& input, const quib::EngineParams& params, std::vector<PitchRow>& rows);

// A MIDI note's name with its octave, e.g. "A4" for 69.
juce::String noteName (int midiNote);

// Adds the output's pitch, traced hop by hop as the output was rendered, to
// the input's rows of the same hops.
void addOutputPitch (std::vector<PitchRow>& rows, const std::vector<PitchRow>& outputRows);

// Writes the rows as CSV into `file`; the output's columns when the rows have them.
Outcome writePitchCsv (const juce::File& file, const std::vector<PitchRow>& rows);
} // namespace quibrender
