#pragma once

// What the tuner heard and did, hop by hop: the input run through the
// plug-in's own voice engine in process, with the key, scale, glide and tune
// the hosted plug-in holds, written as CSV (--pitch-csv).

#include "render/AudioInput.h"
#include "render/Outcome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

namespace quibrender
{
struct PitchRow
{
    double seconds = 0.0; // end of the analysis hop
    float detectedHz = 0.0f; // 0 when the hop was not voiced
    float snappedHz = 0.0f; // the glided target the correction pulls toward; 0 before any voiced hop
    float snappedNote = 0.0f; // the same as a MIDI note
    float confidence = 0.0f;
    bool voiced = false;
    float inputDb = -120.0f; // the hop's input level, RMS in dBFS
};

// The tracking settings a trace ran with.
struct TraceSettings
{
    int key = 9;
    int scaleIndex = 0;
    std::uint16_t scaleMask = 0xFFF;
};

// Runs the input through the engine with the plug-in's current tracking
// settings; one row per analysis hop.
Outcome tracePitch (juce::AudioPluginInstance& plugin, InputAudio& input, std::vector<PitchRow>& rows,
                    TraceSettings& settings);

// A MIDI note's name with its octave, e.g. "A4" for 69.
juce::String noteName (int midiNote);

// Writes the rows as CSV into `file`.
Outcome writePitchCsv (const juce::File& file, const std::vector<PitchRow>& rows);
} // namespace quibrender
