#pragma once

// The rendered file's format: WAV, FLAC, AIFF, MP3 or Opus, chosen from the
// output's extension or --format; for the lossless ones the sample format
// from --bits (reductions to 16 or 24 bits are dithered, TPDF), for the lossy
// ones the encoder's quality from --quality.

#include "render/Outcome.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace quibrender
{
struct OutputFormat
{
    enum class Container
    {
        wav,
        flac,
        aiff,
        mp3,
        opus
    };

    Container container = Container::wav;
    int bits = 32;
    bool isFloat = true;
    double quality = 0.0; // MP3 and Opus: 0 (smallest file) … 10 (best)

    bool isLossy() const { return container == Container::mp3 || container == Container::opus; }
    juce::String describe() const;
};

// The --quality each lossy format gets unless told otherwise.
constexpr double kDefaultMp3Quality = 6.0;
constexpr double kDefaultOpusQuality = 3.0;

// The format for `path` with the --format, --bits and --quality texts (any
// may be empty): the container from --format, else from the extension (.wav,
// .flac, .aif, .aiff, .mp3, .opus); the sample format from --bits, else the
// container's default (float for WAV, 24-bit for FLAC and AIFF); the quality
// from --quality, else the format's default. A `path` of "-" (standard
// output) is WAV only. Anything it cannot write, --bits with a lossy format
// and --quality with a lossless one are usage errors, never written as
// something else.
Outcome chooseOutputFormat (const juce::String& path, const juce::String& formatText, const juce::String& bitsText,
                            const juce::String& qualityText, OutputFormat& format);

// The extension of a file in `format` ("aif" when --format asked for that).
juce::String extensionFor (const OutputFormat& format, const juce::String& formatText);

// TPDF dither of one least significant bit of `format`, for integer formats
// of 16 or 24 bits; nothing for float, 32-bit and lossy output. Deterministic,
// so that the same render gives the same file.
class Dither
{
public:
    explicit Dither (const OutputFormat& format);
    void apply (juce::AudioBuffer<float>& block);

private:
    bool enabled = false;
    float lsb = 0.0f;
    juce::Random random { 0x51756962 };
};
} // namespace quibrender
