#pragma once

// The rendered file's format: WAV, FLAC or AIFF, chosen from the output's
// extension or --format, and its sample format from --bits. Reductions to
// 16 or 24 bits are dithered (TPDF).

#include "render/Outcome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace quibrender
{
struct OutputFormat
{
    enum class Container
    {
        wav,
        flac,
        aiff
    };

    Container container = Container::wav;
    int bits = 32;
    bool isFloat = true;

    juce::String describe() const;
};

// The format for `path` with the --format and --bits texts (either may be
// empty): the container from --format, else from the extension (.wav, .flac,
// .aif, .aiff); the sample format from --bits, else the container's default
// (float for WAV, 24-bit for FLAC and AIFF). A `path` of "-" (standard
// output) is WAV only. Anything it cannot write is a usage error, never
// written as something else.
Outcome chooseOutputFormat (const juce::String& path, const juce::String& formatText, const juce::String& bitsText,
                            OutputFormat& format);

// A writer of `format` into `file`, for writing block by block.
Outcome createWriter (const juce::File& file, const OutputFormat& format, double sampleRate, int numChannels,
                      std::unique_ptr<juce::AudioFormatWriter>& writer);

// TPDF dither of one least significant bit of `format`, for integer formats
// of 16 or 24 bits; nothing for float and 32-bit output. Deterministic, so
// that the same render gives the same file.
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
