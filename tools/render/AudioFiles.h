#pragma once

// Audio in and out of quibjov-render: reading an input file in any format
// JUCE knows and writing 32-bit float WAV.

#include "render/Outcome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace quibrender
{
// An input file opened for reading, with the number of sample frames it
// really holds (a header may claim more than the file contains).
struct InputAudio
{
    std::unique_ptr<juce::TemporaryFile> spool; // standard input's copy, when read from there
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0;
};

// Opens PATH (relative to the working directory; "-" for a WAV on standard
// input) for reading; mono or stereo, or with `downmix` any number of channels
// mixed down to stereo. Warns on stderr when the file holds fewer frames than
// its header says.
Outcome openInput (const juce::String& path, InputAudio& input, bool downmix = false);

// Opens `file` for reading and finds its real length, without any warning;
// more than two channels only when `manyChannels` allows them.
Outcome openAudioFile (const juce::File& file, InputAudio& input, bool manyChannels = false);

// A writer of 32-bit float WAV into `file`, for writing block by block.
Outcome createFloatWavWriter (const juce::File& file, double sampleRate, int numChannels,
                              std::unique_ptr<juce::AudioFormatWriter>& writer);

// Writes all of `audio` to `file` as a 32-bit float WAV.
Outcome writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace quibrender
