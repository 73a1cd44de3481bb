#pragma once

// A reader for WAV files of 64-bit float samples, which JUCE's WAV reader
// refuses: plain (format 3) or WAVE_FORMAT_EXTENSIBLE with the float
// sub-format. Samples are handed on as 32-bit float.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace quibrender
{
// A reader for `file`, or nullptr when it is not such a WAV file. The data
// chunk is clipped to what the file holds.
std::unique_ptr<juce::AudioFormatReader> createFloat64WavReader (const juce::File& file);
} // namespace quibrender
