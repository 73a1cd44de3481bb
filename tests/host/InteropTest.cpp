// quibjov-render's files against another program's: what SoX encodes (FLAC,
// Ogg Vorbis, AIFF, 16-bit WAV) renders as its source does, and SoX reads
// every format and sample size quibjov-render writes back to the render.

#include <gtest/gtest.h>

#include "host/RenderTool.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <cmath>

using namespace hosttest;

namespace
{
const std::string kSox = "/usr/bin/sox";

testsupport::Wav stereoTone()
{
    return testsupport::sines (44100, 1.0, { { 228.0, 0.4 }, { 342.0, 0.25 } });
}

// The file's audio through the plug-in's dry path (mix 0, no level match),
// which passes it unchanged, as 32-bit float.
std::optional<testsupport::Wav> throughDryPath (const std::string& in, const std::string& out)
{
    const auto result = renderWithPlugin ({ "--in", in, "--out", out, "--set", "mix=0%", "--set", "match=Off" });
    EXPECT_EQ (result.exitCode, 0) << result.err;
    return testsupport::readWav (out);
}

struct Difference
{
    double largest = 0.0, belowSignalDb = 0.0;
};

Difference compare (const testsupport::Wav& actual, const testsupport::Wav& expected)
{
    EXPECT_EQ (actual.sampleRate, expected.sampleRate);
    EXPECT_EQ (actual.channels, expected.channels);
    EXPECT_EQ (actual.samples.size(), expected.samples.size());
    Difference d;
    double error = 0.0, signal = 0.0;
    for (size_t i = 0; i < std::min (actual.samples.size(), expected.samples.size()); ++i)
    {
        const double e = actual.samples[i] - expected.samples[i];
        d.largest = std::max (d.largest, std::fabs (e));
        error += e * e;
        signal += (double) expected.samples[i] * expected.samples[i];
    }
    d.belowSignalDb = error > 0.0 ? 10.0 * std::log10 (signal / error) : 1000.0;
    return d;
}

struct Case
{
    const char* file;
    std::vector<std::string> options; // SoX's output options, or quibjov-render's
    double largest; // the largest difference allowed
    double belowSignalDb; // how far the difference must lie below the signal
};

// The source tone and its render through the dry path, for each case's file
// to be held against.
class Interop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (testsupport::writeWav (dir.file ("source.wav"), stereoTone()));
        reference = throughDryPath (dir.file ("source.wav"), dir.file ("reference.wav"));
        ASSERT_TRUE (reference.has_value());
    }

    void expectNearReference (const std::optional<testsupport::Wav>& actual, const Case& c) const
    {
        ASSERT_TRUE (actual.has_value());
        const auto d = compare (*actual, *reference);
        EXPECT_LE (d.largest, c.largest);
        EXPECT_GE (d.belowSignalDb, c.belowSignalDb);
    }

    testsupport::TempDir dir;
    std::optional<testsupport::Wav> reference;
};
} // namespace

TEST_F (Interop, WhatSoxEncodesRendersAsItsSource)
{
    // -D: no dither, so each lossless file is the source rounded to its size.
    const Case cases[] = {
        { "a.flac", { "-D", "-b", "16" }, 0.51 / 32768.0, 80.0 },
        { "b.flac", { "-D", "-b", "24" }, 0.51 / 8388608.0, 120.0 },
        { "c.aiff", { "-D", "-b", "16" }, 0.51 / 32768.0, 80.0 },
        { "d.wav", { "-D", "-b", "16" }, 0.51 / 32768.0, 80.0 },
        { "e.ogg", {}, 0.2, 20.0 }, // lossy: only near
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        std::vector<std::string> args { kSox, dir.file ("source.wav") };
        args.insert (args.end(), c.options.begin(), c.options.end());
        args.push_back (dir.file (c.file));
        const auto encoded = testsupport::run (args);
        ASSERT_EQ (encoded.exitCode, 0) << "SoX (Debian's sox) is needed: " << encoded.err;

        expectNearReference (throughDryPath (dir.file (c.file), dir.file (std::string (c.file) + ".wav")), c);
    }
}

TEST_F (Interop, SoxReadsWhatQuibjovRenderWrites)
{
    // Dither adds up to one LSB to the half LSB of rounding, and JUCE scales
    // integers by 2^(bits-1) - 1 where SoX reads them as 2^(bits-1): 2.5 LSB.
    // SoX passes float through 32-bit integers.
    const Case cases[] = {
        { "a.wav", {}, 1.0e-7, 130.0 },
        { "b.wav", { "--bits", "16" }, 2.5 / 32768.0, 80.0 },
        { "c.wav", { "--bits", "24" }, 2.5 / 8388608.0, 120.0 },
        { "d.wav", { "--bits", "32" }, 1.0e-7, 130.0 },
        { "e.flac", { "--bits", "16" }, 2.5 / 32768.0, 80.0 },
        { "f.flac", {}, 2.5 / 8388608.0, 120.0 },
        { "g.aiff", { "--bits", "16" }, 2.5 / 32768.0, 80.0 },
        { "h.aiff", {}, 2.5 / 8388608.0, 120.0 },
        { "i.aif", { "--bits", "32" }, 1.0e-7, 130.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        std::vector<std::string> args {
            "--in", dir.file ("source.wav"), "--out", dir.file (c.file), "--set", "mix=0%", "--set", "match=Off"
        };
        args.insert (args.end(), c.options.begin(), c.options.end());
        const auto result = renderWithPlugin (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        // SoX turns it into a 32-bit float WAV.
        const auto asFloat = dir.file (std::string (c.file) + ".wav");
        const auto converted =
            testsupport::run ({ kSox, dir.file (c.file), "-e", "floating-point", "-b", "32", asFloat });
        ASSERT_EQ (converted.exitCode, 0) << "SoX (Debian's sox) is needed: " << converted.err;
        expectNearReference (testsupport::readWav (asFloat), c);
    }
}
