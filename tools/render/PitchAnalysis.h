#pragma once

// The plug-in's own voice engine run offline over audio, one row per
// analysis hop: what it detected, where it aimed, how loud the hop was. Plain
// C++ on the engine, so that the key suggestion and its tests need no host.

#include "engine/Engine.h"

#include <cmath>
#include <memory>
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

    // The rendered output at the same hop, heard by the same detector (when
    // there is an output).
    bool hasOutput = false;
    bool outputVoiced = false;
    float outputHz = 0.0f; // 0 when the output's hop was not voiced
    float outputConfidence = 0.0f;
};

// Feeds audio of any block length to an engine in blocks of one analysis hop
// and keeps a row per hop.
class PitchTracer
{
public:
    PitchTracer (const quib::EngineParams& params, double sampleRate, int numChannels);

    // Adds `numSamples` of every channel; completed hops append to `rows`.
    void push (const float* const* channels, int numSamples, std::vector<PitchRow>& rows);

    // Input samples per analysis hop.
    int hopLength() const { return hop; }

private:
    void analyseHop (std::vector<PitchRow>& rows);

    std::unique_ptr<quib::Engine> engine;
    double sampleRate;
    int hop;
    std::vector<std::vector<float>> buffer; // one hop per channel
    int filled = 0;
    long long position = 0; // samples analysed
    bool heardAVoice = false; // until then the target is only the engine's starting note
};

// A MIDI note number, fractional, from a frequency.
inline float noteOfHz (float hz)
{
    return 69.0f + 12.0f * std::log2 (hz / 440.0f);
}
} // namespace quibrender
