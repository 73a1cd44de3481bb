#include "render/Float64Wav.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace quibrender
{
namespace
{
class Float64WavReader final : public juce::AudioFormatReader
{
public:
    Float64WavReader (juce::InputStream* in, double rate, unsigned int channels, juce::int64 frames,
                      juce::int64 dataStart)
        : AudioFormatReader (in, "WAV"),
          dataOffset (dataStart)
    {
        sampleRate = rate;
        numChannels = channels;
        lengthInSamples = frames;
        bitsPerSample = 32; // handed on as float
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        const auto frameBytes = (size_t) numChannels * sizeof (double);
        frame.resize ((size_t) numSamples * frameBytes);
        input->setPosition (dataOffset + startSampleInFile * (juce::int64) frameBytes);
        const auto wanted = (int) ((size_t) numSamples * frameBytes);
        const int got = input->read (frame.data(), wanted);
        const int framesRead = std::max (0, got) / (int) frameBytes;

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destChannels[channel] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;
            const auto source = (unsigned int) std::min (channel, (int) numChannels - 1);
            for (int i = 0; i < numSamples; ++i)
                out[i] = i < framesRead ? (float) sampleAt ((size_t) i * numChannels + source) : 0.0f;
        }
        return true;
    }

private:
    // The little-endian double at `index` of the bytes read.
    double sampleAt (size_t index) const
    {
        juce::uint64 bits = 0;
        std::memcpy (&bits, frame.data() + index * sizeof (double), sizeof (bits));
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        double value = 0.0;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    juce::int64 dataOffset;
    std::vector<char> frame;
};

juce::uint32 readLE32 (juce::InputStream& in)
{
    return (juce::uint32) in.readInt();
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> createFloat64WavReader (const juce::File& file)
{
    auto in = file.createInputStream();
    if (in == nullptr || in->getTotalLength() < 12)
        return nullptr;

    char id[4];
    if (in->read (id, 4) != 4 || std::string_view (id, 4) != "RIFF")
        return nullptr;
    (void) readLE32 (*in);
    if (in->read (id, 4) != 4 || std::string_view (id, 4) != "WAVE")
        return nullptr;

    const auto fileLength = in->getTotalLength();
    bool haveFormat = false;
    unsigned int channels = 0;
    double rate = 0.0;
    // Walk the chunks; only the format and the data matter here.
    while (in->getPosition() + 8 <= fileLength)
    {
        if (in->read (id, 4) != 4)
            return nullptr;
        const auto size = (juce::int64) readLE32 (*in);
        const auto bodyStart = in->getPosition();
        const std::string_view chunk (id, 4);

        if (chunk == "fmt ")
        {
            if (size < 16)
                return nullptr;
            const auto tag = (juce::uint16) in->readShort();
            channels = (juce::uint16) in->readShort();
            rate = (double) readLE32 (*in);
            (void) readLE32 (*in);
            const auto blockAlign = (juce::uint16) in->readShort();
            const auto bits = (juce::uint16) in->readShort();
            auto format = tag;
            if (tag == 0xFFFE && size >= 40)
            {
                in->skipNextBytes (8); // extension size, valid bits, channel mask
                format = (juce::uint16) in->readShort(); // the sub-format GUID's first two bytes
            }
            if (format != 3 || bits != 64 || channels == 0 || channels > 64 || blockAlign != channels * 8
                || ! (rate >= 1.0 && rate <= 10.0e6))
                return nullptr;
            haveFormat = true;
        }
        else if (chunk == "data" && haveFormat)
        {
            const auto available = std::min (size, fileLength - bodyStart);
            const auto frames = std::max<juce::int64> (0, available) / (juce::int64) (channels * sizeof (double));
            return std::make_unique<Float64WavReader> (in.release(), rate, channels, frames, bodyStart);
        }
        if (! in->setPosition (bodyStart + size + (size & 1)))
            return nullptr;
    }
    return nullptr;
}
} // namespace quibrender
