#pragma once

#include <cstdint>
#include <vector>

namespace quib
{

// Per-block snapshot of the parameters, in engine units.
struct EngineParams
{
    bool tune = false;
    int key = 0;
    std::uint16_t scaleMask = 0xFFF;
    float glideMs = 60.0f;
    float synth = 0.6f;
    float detuneCents = 12.0f;
    float sub = 0.4f;
    float toneHz = 2500.0f;
    float reso = 3.0f;
    float envMod = 0.4f;
    float drive = 0.35f;
    float verb = 0.25f;
    float mix = 1.0f;
    float outputGain = 1.0f;
    bool match = true;
};

// Pitch-class mask of a scale choice (0 … 8); for "Custom" (8) bit i of
// customDegrees selects the degree i semitones above the key.
std::uint16_t scaleMaskFor (int scaleIndex, std::uint16_t customDegrees);

// The voice engine record: every buffer and state of the audio path.
struct Engine
{
    EngineParams params;
    double sampleRate = 44100.0;

    std::vector<float> monoScratch;

    float heldHz = 0.0f;
    float targetHz = 0.0f;
    float confidence = 0.0f;

    void prepareToPlay (double fs, int maximumBlockSize);

    // Processes one block in place with the current params; right is null
    // for a mono buffer.
    void processBlock (float* left, float* right, int numSamples);
};

} // namespace quib
