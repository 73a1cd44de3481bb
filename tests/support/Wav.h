// A small self-contained WAV reader and writer for tests: 16-bit PCM and 32-bit
// float, any channel count, samples held interleaved as floats.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{
// Only samples are stored; frame count, per-channel access and the interleaved layout are derived
// from `channels`, so `samples.size()` is expected to be a multiple of it.
struct Wav
{
    enum class Encoding
    {
        pcm16,
        float32
    };

    int sampleRate = 44100;
    int channels = 1;
    Encoding encoding = Encoding::float32;
    std::vector<float> samples; // interleaved

    // Integer division drops a trailing partial frame, e.g. 7 samples in stereo give 3 frames;
    // zero or negative channels give 0 instead of dividing by zero.
    std::size_t frames() const { return channels > 0 ? samples.size() / (std::size_t) channels : 0; }
    float at (std::size_t frame, int channel) const
    {
        // Interleaved index with no bounds check: in stereo, frame 2 channel 1 reads sample 2 * 2
        // + 1 = 5.
        return samples[frame * (std::size_t) channels + (std::size_t) channel];
    }

    std::vector<float> channel (int index) const
    {
        std::vector<float> result (frames());
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] = at (i, index);
        return result;
    }
};

// One channel's sine: its frequency and peak level.
struct Sine
{
    double hz;
    double level;
};

// `seconds` of audio at `rate` with one sine per channel.
inline Wav sines (int rate, double seconds, const std::vector<Sine>& perChannel)
{
    Wav wav;
    wav.sampleRate = rate;
    wav.channels = (int) perChannel.size();
    // Truncates, so 0.5 s at 44100 gives 22050 frames; the encoding keeps the float32 default.
    const int frames = (int) (seconds * rate);
    // The inner loop over channels writes one sample per channel before the next frame, which
    // produces the interleaved order.
    for (int i = 0; i < frames; ++i)
        for (const auto& sine : perChannel)
            wav.samples.push_back ((float) (sine.level * std::sin (6.283185307179586 * sine.hz * i / rate)));
    return wav;
}

namespace wavdetail
{
// Little-endian, low byte first: 0x1234 is written as 0x34 then 0x12.
inline void put16 (std::string& out, std::uint16_t v)
{
    out.push_back ((char) (v & 0xff));
    out.push_back ((char) (v >> 8));
}
inline void put32 (std::string& out, std::uint32_t v)
{
    put16 (out, (std::uint16_t) (v & 0xffff));
    put16 (out, (std::uint16_t) (v >> 16));
}
inline std::uint16_t get16 (const unsigned char* p)
{
    return (std::uint16_t) (p[0] | (p[1] << 8));
}
inline std::uint32_t get32 (const unsigned char* p)
{
    return (std::uint32_t) get16 (p) | ((std::uint32_t) get16 (p + 2) << 16);
}
} // namespace wavdetail

// Writes a canonical RIFF/WAVE file (format tag 1 for PCM, 3 for float).
inline bool writeWav (const std::string& path, const Wav& wav)
{
    using namespace wavdetail;
    const bool isFloat = wav.encoding == Wav::Encoding::float32;
    const std::uint16_t bytesPerSample = isFloat ? 4 : 2;
    const auto dataBytes = (std::uint32_t) (wav.samples.size() * bytesPerSample);

    std::string out;
    out += "RIFF";
    // 36 is the rest of the header after this field: "WAVE" (4), the fmt chunk header (8) and body
    // (16), and the data chunk header (8).
    put32 (out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32 (out, 16);
    put16 (out, isFloat ? 3 : 1);
    put16 (out, (std::uint16_t) wav.channels);
    put32 (out, (std::uint32_t) wav.sampleRate);
    // Byte rate, e.g. 48000 Hz stereo 16-bit gives 48000 * 2 * 2 = 192000.
    put32 (out, (std::uint32_t) (wav.sampleRate * wav.channels * bytesPerSample));
    put16 (out, (std::uint16_t) (wav.channels * bytesPerSample));
    put16 (out, (std::uint16_t) (bytesPerSample * 8));
    out += "data";
    put32 (out, dataBytes);

    for (float s : wav.samples)
    {
        if (isFloat)
        {
            std::uint32_t bits;
            // Copies the float's bit pattern so it is written little-endian like any other 32-bit
            // value.
            std::memcpy (&bits, &s, 4);
            put32 (out, bits);
        }
        else
        {
            const float clipped = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
            // Scales by 32767 and rounds half away from zero: 0.5 becomes 16383.5 + 0.5 = 16384,
            // and -1 becomes -32767.
            const auto scaled = (long) (clipped * 32767.0f + (clipped >= 0 ? 0.5f : -0.5f));
            // The cast through int16 keeps the two's-complement bit pattern of negative values.
            put16 (out, (std::uint16_t) (std::int16_t) scaled);
        }
    }

    std::ofstream file (path, std::ios::binary);
    file.write (out.data(), (std::streamsize) out.size());
    // False if the file could not be opened or the write failed.
    return (bool) file;
}

// Reads 16-bit PCM or 32-bit float WAV (plain or WAVE_FORMAT_EXTENSIBLE);
// anything else, or a malformed file, gives nullopt.
inline std::optional<Wav> readWav (const std::string& path)
{
    using namespace wavdetail;
    std::ifstream file (path, std::ios::binary);
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    // Twelve bytes is the smallest RIFF header: "RIFF", the size field and "WAVE".
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0
        || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    Wav wav;
    int formatTag = 0, bits = 0;
    bool haveFormat = false;

    // Each chunk starts with an 8-byte header holding a 4-byte id and a 32-bit little-endian body
    // size.
    for (std::size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const auto* chunk = bytes.data() + pos;
        const auto size = (std::size_t) get32 (chunk + 4);
        const auto* body = chunk + 8;
        // A chunk reaching past the end of the file rejects the whole file.
        if (pos + 8 + size > bytes.size())
            return std::nullopt;

        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            formatTag = get16 (body);
            wav.channels = get16 (body + 2);
            wav.sampleRate = (int) get32 (body + 4);
            bits = get16 (body + 14);
            if (formatTag == 0xFFFE && size >= 26)
                formatTag = get16 (body + 24); // first two bytes of the sub-format GUID
            haveFormat = true;
        }
        else if (std::memcmp (chunk, "data", 4) == 0 && haveFormat && wav.channels > 0)
        {
            if (formatTag == 3 && bits == 32)
            {
                wav.encoding = Wav::Encoding::float32;
                wav.samples.resize (size / 4);
                for (std::size_t i = 0; i < wav.samples.size(); ++i)
                {
                    const auto v = get32 (body + 4 * i);
                    std::memcpy (&wav.samples[i], &v, 4);
                }
            }
            else if (formatTag == 1 && bits == 16)
            {
                wav.encoding = Wav::Encoding::pcm16;
                wav.samples.resize (size / 2);
                for (std::size_t i = 0; i < wav.samples.size(); ++i)
                    wav.samples[i] = (float) (std::int16_t) get16 (body + 2 * i) / 32768.0f;
            }
            else
                return std::nullopt;

            // Drops samples that do not fill a whole frame, e.g. 5 stereo samples leave 4.
            wav.samples.resize (wav.frames() * (std::size_t) wav.channels);
            return wav;
        }

        // Chunk bodies are padded to even length, so a body of size 3 advances 8 + 3 + 1 = 12
        // bytes.
        pos += 8 + size + (size & 1);
    }
    // Reached when the file has no usable data chunk.
    return std::nullopt;
}
} // namespace testsupport
