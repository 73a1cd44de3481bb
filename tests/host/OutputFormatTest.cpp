// quibjov-render's output formats: the container from the name or --format,
// the sample format from --bits, dither when reducing, and refusals of what
// it cannot write.

#include <gtest/gtest.h>

#include "host/RenderTool.h"
#include "support/Signals.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace hosttest;

namespace
{
// A one-second stereo voice-like input.
testsupport::Wav stereoInput()
{
    testsupport::Wav wav;
    wav.sampleRate = 44100;
    wav.channels = 2;
    for (int i = 0; i < 44100; ++i)
    {
        const double t = i / 44100.0;
        wav.samples.push_back (
            (float) (0.3 * std::sin (2.0 * M_PI * 220.0 * t) + 0.1 * std::sin (2.0 * M_PI * 660.0 * t)));
        wav.samples.push_back ((float) (0.3 * std::sin (2.0 * M_PI * 196.0 * t)));
    }
    return wav;
}

// The file's audio as 32-bit float, through the plug-in with the dry signal
// only (mix 0, no level match): that render is the identity.
std::optional<testsupport::Wav> decode (const testsupport::TempDir& dir, const std::string& file)
{
    const auto out = dir.file ("decoded.wav");
    std::filesystem::remove (out);
    const auto result = renderWithPlugin ({ "--in", file, "--out", out, "--set", "mix=0%", "--set", "match=Off" });
    if (result.exitCode != 0)
        return std::nullopt;
    return testsupport::readWav (out);
}

double largestDifference (const testsupport::Wav& a, const testsupport::Wav& b)
{
    double most = 0.0;
    for (size_t i = 0; i < std::min (a.samples.size(), b.samples.size()); ++i)
        most = std::max (most, (double) std::fabs (a.samples[i] - b.samples[i]));
    return most;
}

struct FormatCase
{
    const char* out;
    std::vector<std::string> args;
    const char* magic; // the file's first bytes, and at 8 for AIFF
    int bits; // 0 for float
};
} // namespace

TEST (OutputFormat, ContainerAndBitsFromNameAndOptions)
{
    // Each file is what its name or options ask for, holds the render to
    // within its resolution, and a reduced one carries one LSB of TPDF dither.
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), stereoInput()));
    ASSERT_EQ (renderWithPlugin ({ "--in", dir.file ("in.wav"), "--out", dir.file ("ref.wav") }).exitCode, 0);
    const auto reference = decode (dir, dir.file ("ref.wav"));
    ASSERT_TRUE (reference.has_value());

    const FormatCase cases[] = {
        { "a.wav", {}, "RIFF", 0 },
        { "b.WAV", { "--bits", "16" }, "RIFF", 16 },
        { "c.wav", { "--bits", "24" }, "RIFF", 24 },
        { "d.flac", {}, "fLaC", 24 },
        { "e.flac", { "--bits", "16" }, "fLaC", 16 },
        { "f.aiff", {}, "AIFF", 24 },
        { "g.aif", { "--bits", "16" }, "AIFF", 16 },
        { "h.audio", { "--format", "flac" }, "fLaC", 24 },
        { "i.flac", { "--format", "wav" }, "RIFF", 0 },
        { "j.wav", { "--bits", "32" }, "RIFF", 32 },
        { "k.aiff", { "--bits=32" }, "AIFF", 32 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.out);
        std::vector<std::string> args { "--in", dir.file ("in.wav"), "--out", dir.file (c.out) };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto result = renderWithPlugin (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto bytes = testsupport::readFile (dir.file (c.out));
        const auto magic = std::string (c.magic) == "AIFF" ? bytes.substr (8, 4) : bytes.substr (0, 4);
        EXPECT_EQ (magic, c.magic);
        if (const auto fmt = bytes.find ("fmt "); magic == "RIFF" && fmt != std::string::npos)
        {
            // The "fmt " chunk: the format (1 integer PCM, 3 float) and the sample size.
            const auto byteAt = [&] (size_t offset) { return (int) (unsigned char) bytes[fmt + offset]; };
            EXPECT_EQ (byteAt (8), c.bits == 0 ? 3 : 1);
            EXPECT_EQ (byteAt (22), c.bits == 0 ? 32 : c.bits);
        }

        // Readers go by the extension, so the file is read under its format's.
        const std::string format = c.magic;
        const auto readable = dir.file (std::string ("read-") + c.out
                                        + (format == "RIFF"   ? ".wav"
                                           : format == "fLaC" ? ".flac"
                                                              : ".aiff"));
        std::filesystem::copy_file (dir.file (c.out), readable);
        const auto decoded = decode (dir, readable);
        ASSERT_TRUE (decoded.has_value());
        ASSERT_EQ (decoded->samples.size(), reference->samples.size());
        EXPECT_EQ (decoded->sampleRate, reference->sampleRate);
        EXPECT_EQ (decoded->channels, reference->channels);
        // 32-bit integers are undithered and exact to within float's own precision.
        const double lsb = c.bits == 0 || c.bits == 32 ? 0.0 : 1.0 / (double) (1 << (c.bits - 1));
        const double difference = largestDifference (*decoded, *reference);
        EXPECT_LE (difference, 2.5 * lsb + (c.bits == 32 ? 1e-7 : 1e-9)) << "conversion plus one LSB of dither";
        if (c.bits == 16)
        {
            // Rounding alone leaves an error of about 0.29 LSB (rms, around
            // its mean); with one LSB of TPDF dither added it is about 0.5.
            double sum = 0.0, squares = 0.0;
            for (size_t i = 0; i < decoded->samples.size(); ++i)
            {
                const double e = (decoded->samples[i] - reference->samples[i]) / lsb;
                sum += e;
                squares += e * e;
            }
            const double n = (double) decoded->samples.size();
            const double spread = std::sqrt (squares / n - (sum / n) * (sum / n));
            EXPECT_GT (spread, 0.42) << "dithered, not just rounded";
            EXPECT_LT (spread, 0.6);
        }
    }
}

TEST (OutputFormat, RefusesWhatItCannotWrite)
{
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), stereoInput()));
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        { "no-extension", {} },
        { "b.ogg", {} },
        { "c.flac", { "--bits", "float" } },
        { "d.flac", { "--bits", "32" } },
        { "e.wav", { "--bits", "12" } },
        { "f.mp3", { "--bits", "16" } },
        { "g.wav", { "--format", "opus", "--bits", "24" } },
        { "h.wav", { "--quality", "5" } },
        { "i.mp3", { "--quality", "11" } },
        { "j.opus", { "--quality", "good" } },
    };
    for (const auto& [out, extra] : cases)
    {
        SCOPED_TRACE (out);
        std::vector<std::string> args { "--in", dir.file ("in.wav"), "--out", dir.file (out) };
        args.insert (args.end(), extra.begin(), extra.end());
        const auto result = renderWithPlugin (args);
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_FALSE (result.err.empty());
        EXPECT_FALSE (std::filesystem::exists (dir.file (out))) << "nothing written under another format";
    }
    const auto help = render ({ "--help" });
    EXPECT_NE (help.out.find ("dithered (TPDF"), std::string::npos);
}
