#include "render/Int32Writer.h"

#include <cmath>
#include <limits>
#include <vector>

namespace quibrender
{
namespace
{
class Int32Writer final : public juce::AudioFormatWriter
{
public:
    Int32Writer (juce::OutputStream* stream, bool aiffFile, double rate, unsigned int channels)
        : AudioFormatWriter (stream, aiffFile ? "AIFF file" : "WAV file", rate, channels, 32),
          aiff (aiffFile),
          headerStart (stream->getPosition())
    {
        usesFloatingPointData = false;
        headerOk = writeHeader();
    }

    ~Int32Writer() override
    {
        // The header again, now with the sizes.
        if (headerOk && output->setPosition (headerStart))
            writeHeader();
        output->flush();
    }

    Int32Writer (const Int32Writer&) = delete;
    Int32Writer& operator= (const Int32Writer&) = delete;

    // JUCE hands integer writers full-scale 32-bit samples, one array per channel.
    bool write (const int** samplesToWrite, int numSamples) override
    {
        const auto bytes = (juce::uint64) numSamples * numChannels * 4;
        if (! headerOk || numSamples < 0 || dataBytes + bytes > kMaxDataBytes)
            return false;

        buffer.resize ((size_t) bytes);
        auto* out = buffer.data();
        for (int i = 0; i < numSamples; ++i)
            for (unsigned int c = 0; c < numChannels; ++c, out += 4)
            {
                const auto value = (juce::uint32) (samplesToWrite[c] != nullptr ? samplesToWrite[c][i] : 0);
                for (int b = 0; b < 4; ++b)
                    out[aiff ? 3 - b : b] = (juce::uint8) (value >> (8 * b));
            }
        if (! output->write (buffer.data(), buffer.size()))
            return false;
        dataBytes += bytes;
        return true;
    }

private:
    // Leaves room for the header's own sizes in the 32-bit chunk sizes.
    static constexpr juce::uint64 kMaxDataBytes = std::numeric_limits<juce::uint32>::max() - 64u;

    bool aiff;
    juce::int64 headerStart;
    bool headerOk = false;
    juce::uint64 dataBytes = 0;
    std::vector<juce::uint8> buffer;

    bool writeHeader()
    {
        juce::MemoryOutputStream header;
        const auto frameBytes = numChannels * 4;
        const auto data = (juce::uint32) dataBytes;
        if (aiff)
        {
            header.write ("FORM", 4);
            header.writeIntBigEndian ((int) (4 + 8 + 18 + 8 + 8 + data));
            header.write ("AIFFCOMM", 8);
            header.writeIntBigEndian (18);
            header.writeShortBigEndian ((short) numChannels);
            header.writeIntBigEndian ((int) (data / frameBytes));
            header.writeShortBigEndian (32);
            writeExtended (header, sampleRate);
            header.write ("SSND", 4);
            header.writeIntBigEndian ((int) (8 + data));
            header.writeIntBigEndian (0); // offset
            header.writeIntBigEndian (0); // block size
        }
        else
        {
            header.write ("RIFF", 4);
            header.writeInt ((int) (36 + data));
            header.write ("WAVEfmt ", 8);
            header.writeInt (16);
            header.writeShort (1); // integer PCM
            header.writeShort ((short) numChannels);
            header.writeInt ((int) sampleRate);
            header.writeInt ((int) (sampleRate * frameBytes));
            header.writeShort ((short) frameBytes);
            header.writeShort (32);
            header.write ("data", 4);
            header.writeInt ((int) data);
        }
        return output->write (header.getData(), header.getDataSize());
    }

    // The 80-bit extended float AIFF stores its sample rate in, big-endian.
    static void writeExtended (juce::MemoryOutputStream& out, double value)
    {
        int exponent = 0;
        const double mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, mantissa in [0.5, 1)
        out.writeShortBigEndian ((short) (16382 + exponent));
        out.writeInt64BigEndian ((juce::int64) (juce::uint64) std::ldexp (mantissa, 64));
    }
};
} // namespace

std::unique_ptr<juce::AudioFormatWriter> createInt32Writer (std::unique_ptr<juce::OutputStream> stream, bool aiff,
                                                            double sampleRate, int numChannels)
{
    if (stream == nullptr || numChannels <= 0 || ! (sampleRate >= 1.0))
        return nullptr;
    return std::make_unique<Int32Writer> (stream.release(), aiff, sampleRate, (unsigned int) numChannels);
}
} // namespace quibrender
