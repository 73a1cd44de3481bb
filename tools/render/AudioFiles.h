#pragma once

// Audio in and out of quibjov-render: reading an input file in any format
// JUCE knows and writing 32-bit float WAV.

#include "render/Outcome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace quibrender
{
// Opens PATH (relative to the working directory) for reading; mono or stereo only.
Outcome openInput (const juce::String& path, std::unique_ptr<juce::AudioFormatReader>& reader);

// A writer of 32-bit float WAV into `file`, for writing block by block.
Outcome createFloatWavWriter (const juce::File& file, double sampleRate, int numChannels,
                              std::unique_ptr<juce::AudioFormatWriter>& writer);

// Writes all of `audio` to `file` as a 32-bit float WAV.
Outcome writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace quibrender
