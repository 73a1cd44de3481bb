#pragma once

// Audio out of quibjov-render, through libsndfile: WAV, AIFF and FLAC in the
// sample format asked for, MP3 (LAME) and Ogg Opus at the quality asked for.

#include "render/Outcome.h"
#include "render/OutputFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace quibrender
{
// A file being written block by block. Integer samples are clipped to full
// scale; float samples are stored exactly as given.
class AudioWriter
{
public:
    AudioWriter();
    ~AudioWriter();
    AudioWriter (const AudioWriter&) = delete;
    AudioWriter& operator= (const AudioWriter&) = delete;

    Outcome open (const juce::File& file, const OutputFormat& format, double sampleRate, int numChannels);

    // Appends the first `numFrames` frames of `block`.
    Outcome write (const juce::AudioBuffer<float>& block, int numFrames);

    // Finishes the file (its header, the encoder's last frames).
    Outcome close();

private:
    struct Sink;
    std::unique_ptr<Sink> sink;
    juce::String name;
    int numChannels = 0;
    std::vector<float> interleaved;
};

// Writes all of `audio` to `file` as a 32-bit float WAV.
Outcome writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace quibrender
