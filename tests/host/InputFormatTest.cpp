// Input sample formats beyond the common ones: 64-bit float WAV (plain and
// extensible), and more channels than two, mixed down.

#include <gtest/gtest.h>

#include "host/RenderTool.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <cmath>
#include <cstring>
#include <fstream>

using namespace hosttest;

namespace
{
void put (std::string& out, std::uint32_t v, int bytes)
{
    // Writes the low `bytes` bytes of v lowest first, as WAV headers store them; for example 44100
    // (0xAC44) over 4 bytes becomes 44 AC 00 00.
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((v >> (8 * i)) & 0xff));
}

// A 64-bit float WAV of `samples` (interleaved), plain or extensible.
std::string float64Wav (const std::vector<double>& samples, int channels, bool extensible)
{
    std::string fmt;
    // The format tag: 0xFFFE marks the extensible layout, whose subformat GUID below then names
    // the sample type.
    put (fmt, extensible ? 0xFFFE : 3, 2);
    put (fmt, (std::uint32_t) channels, 2);
    put (fmt, 44100, 4);
    // Bytes per second is rate × 8 × channels; for stereo that is 44100 × 16 = 705600.
    put (fmt, 44100u * 8u * (std::uint32_t) channels, 4);
    // Block align is one frame: 8 bytes per channel, so 16 for stereo.
    put (fmt, 8u * (std::uint32_t) channels, 2);
    put (fmt, 64, 2);
    if (extensible)
    {
        // Extra size 22 = 2 (valid bits) + 4 (channel mask) + 16 (GUID), the bytes appended next.
        put (fmt, 22, 2);
        put (fmt, 64, 2);
        put (fmt, channels == 1 ? 4 : 3, 4);
        const unsigned char guid[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
        fmt.append ((const char*) guid, 16);
    }
    std::string data (samples.size() * 8, '\0');
    // The doubles' bytes are copied as the host stores them, while WAV sample data is
    // little-endian.
    std::memcpy (data.data(), samples.data(), data.size());

    std::string wav = "RIFF";
    // The RIFF size counts "WAVE" (4), the fmt header (8), fmt, the data header (8) and data; for
    // plain stereo 8000-frame input that is 4 + 8 + 16 + 8 + 128000 = 128036.
    put (wav, (std::uint32_t) (4 + 8 + fmt.size() + 8 + data.size()), 4);
    wav += "WAVEfmt ";
    put (wav, (std::uint32_t) fmt.size(), 4);
    wav += fmt + "data";
    put (wav, (std::uint32_t) data.size(), 4);
    return wav + data;
}

void writeBytes (const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete once this returns.
    std::ofstream (path, std::ios::binary) << bytes;
}
} // namespace

TEST (InputFormat, Float64WavRendersLikeTheSameValuesInFloat32)
{
    testsupport::TempDir dir;
    std::vector<double> samples;
    for (int i = 0; i < 8000; ++i)
    {
        samples.push_back (0.3 * std::sin (2.0 * M_PI * 220.0 * i / 44100.0));
        samples.push_back (0.2 * std::sin (2.0 * M_PI * 330.0 * i / 44100.0));
    }
    testsupport::Wav reference;
    reference.channels = 2;
    for (const double s : samples)
        reference.samples.push_back ((float) s);
    ASSERT_TRUE (testsupport::writeWav (dir.file ("f32.wav"), reference));
    // The reference is the same samples rounded to 32-bit float, rendered once outside the loop.
    ASSERT_EQ (renderWithPlugin ({ "--in", dir.file ("f32.wav"), "--out", dir.file ("f32-out.wav") }).exitCode, 0);
    const auto expected = testsupport::readWav (dir.file ("f32-out.wav"));
    ASSERT_TRUE (expected.has_value());

    for (const bool extensible : { false, true })
    {
        SCOPED_TRACE (extensible ? "extensible" : "plain");
        writeBytes (dir.file ("f64.wav"), float64Wav (samples, 2, extensible));
        const auto result = renderWithPlugin ({ "--in", dir.file ("f64.wav"), "--out", dir.file ("f64-out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto actual = testsupport::readWav (dir.file ("f64-out.wav"));
        ASSERT_TRUE (actual.has_value());
        EXPECT_EQ (actual->channels, 2);
        // Compared exactly: the 64-bit input must reach the plug-in as the same 32-bit floats as
        // the reference.
        EXPECT_EQ (actual->samples, expected->samples);
    }

    // Cut short, it renders what it holds; 64-bit integers stay refused.
    auto cut = float64Wav (samples, 2, false);
    // A stereo frame is 16 bytes, so this drops 1000 whole frames and 5 bytes of one more, leaving
    // 6999 complete frames. The headers still state the full size.
    cut.resize (cut.size() - 16 * 1000 - 5);
    writeBytes (dir.file ("cut.wav"), cut);
    const auto shortened = renderWithPlugin ({ "--in", dir.file ("cut.wav"), "--out", dir.file ("cut-out.wav") });
    ASSERT_EQ (shortened.exitCode, 0) << shortened.err;
    EXPECT_EQ (testsupport::readWav (dir.file ("cut-out.wav"))->frames(), 8000u - 1001u);

    auto integers = float64Wav (samples, 2, false);
    // Offset 20 is the low byte of the format tag: 12 bytes of RIFF header and "WAVE", then 8 of
    // fmt chunk header.
    integers[20] = 1; // format tag 1: PCM
    writeBytes (dir.file ("int64.wav"), integers);
    EXPECT_EQ (renderWithPlugin ({ "--in", dir.file ("int64.wav"), "--out", dir.file ("x.wav") }).exitCode, 1);
}

TEST (InputFormat, MoreThanTwoChannelsNeedDownmix)
{
    // Four channels: refused with a pointer to --downmix; with it, left is the
    // mean of channels 1, 3 and 4 and right of 2, 3 and 4 (through the
    // plug-in's dry path, which passes the input unchanged).
    testsupport::TempDir dir;
    testsupport::Wav quad;
    quad.channels = 4;
    // Channel c gets amplitude 0.1 × (c + 1) at 110 × (c + 1) Hz, so each channel differs and a
    // wrong mix shows.
    for (int i = 0; i < 4410; ++i)
        for (int c = 0; c < 4; ++c)
            quad.samples.push_back ((float) (0.1 * (c + 1) * std::sin (2.0 * M_PI * (110.0 * (c + 1)) * i / 44100.0)));
    ASSERT_TRUE (testsupport::writeWav (dir.file ("quad.wav"), quad));

    const auto refused = renderWithPlugin ({ "--in", dir.file ("quad.wav"), "--out", dir.file ("a.wav") });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_NE (refused.err.find ("--downmix"), std::string::npos) << refused.err;

    const auto mixed = renderWithPlugin ({ "--in", dir.file ("quad.wav"), "--downmix", "--out", dir.file ("b.wav"),
                                           "--set", "mix=0%", "--set", "match=Off" });
    ASSERT_EQ (mixed.exitCode, 0) << mixed.err;
    const auto out = testsupport::readWav (dir.file ("b.wav"));
    ASSERT_TRUE (out.has_value());
    ASSERT_EQ (out->channels, 2);
    ASSERT_EQ (out->frames(), 4410u);
    for (size_t i = 0; i < out->frames(); ++i)
    {
        const float* in = &quad.samples[i * 4];
        // Exact equality means the downmix must add in this order and scale by the float 1/3.
        ASSERT_EQ (out->at (i, 0), (in[0] + in[2] + in[3]) * (1.0f / 3.0f)) << i;
        ASSERT_EQ (out->at (i, 1), (in[1] + in[2] + in[3]) * (1.0f / 3.0f)) << i;
    }
}
