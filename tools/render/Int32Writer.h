#pragma once

// 32-bit integer PCM output for WAV and AIFF, which JUCE's writers do not
// offer: its WAV writer stores 32 bits as float, its AIFF writer stops at 24.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace quibrender
{
// A writer of 32-bit integer PCM (a plain WAV "fmt " chunk of format 1, or an
// AIFF COMM chunk of sample size 32) into `stream`, which it owns and must be
// able to seek back in to finish the header. Null when `stream` is null.
std::unique_ptr<juce::AudioFormatWriter> createInt32Writer (std::unique_ptr<juce::OutputStream> stream, bool aiff,
                                                            double sampleRate, int numChannels);
} // namespace quibrender
