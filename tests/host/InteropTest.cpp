// quibjov-render's files against other programs': what SoX, flac, LAME and
// opusenc encode (every input format) renders as its source does, and SoX
// and opusdec read every format and sample size quibjov-render writes back
// to the render.

#include <gtest/gtest.h>

#include "host/RenderTool.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

using namespace hosttest;

namespace
{
const std::string kSox = "/usr/bin/sox";

testsupport::Wav stereoTone (int rate = 44100)
{
    return testsupport::sines (rate, 1.0, { { 228.0, 0.4 }, { 342.0, 0.25 } });
}

// One second of sweeps, 100 Hz up to 4 kHz on the left and down on the right.
testsupport::Wav stereoSweep (int rate)
{
    testsupport::Wav wav;
    wav.sampleRate = rate;
    wav.channels = 2;
    double up = 0.0, down = 0.0;
    for (int i = 0; i < rate; ++i)
    {
        const double t = (double) i / rate;
        up += 2.0 * M_PI * (100.0 + 3900.0 * t) / rate;
        down += 2.0 * M_PI * (4000.0 - 3900.0 * t) / rate;
        wav.samples.push_back ((float) (0.4 * std::sin (up)));
        wav.samples.push_back ((float) (0.3 * std::sin (down)));
    }
    return wav;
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

// A WAV file rewritten as RF64 (sizes in a ds64 chunk, 0xffffffff in the
// RIFF and data headers), or as a Broadcast WAV (a bext chunk before the
// audio). `wav` is a plain WAV file: RIFF, WAVE, fmt, data.
std::string rewritten (const std::string& wav, bool rf64)
{
    const auto data = wav.find ("data");
    const auto fmt = wav.substr (12, data - 12);
    const auto samples = wav.substr (data + 8);
    const auto u32 = [] (std::uint64_t v)
    {
        std::string out;
        testsupport::wavdetail::put32 (out, (std::uint32_t) v);
        return out;
    };
    if (rf64)
    {
        const auto ds64 =
            "ds64" + u32 (28) + u32 (0) + u32 (0) + u32 (samples.size()) + u32 (0) + u32 (0) + u32 (0) + u32 (0);
        return "RF64" + u32 (0xFFFFFFFF) + "WAVE" + ds64 + fmt + "data" + u32 (0xFFFFFFFF) + samples;
    }
    const auto bext = "bext" + u32 (602) + std::string (602, '\0');
    const auto body = "WAVE" + bext + fmt + wav.substr (data);
    return "RIFF" + u32 (body.size()) + body;
}
} // namespace

TEST_F (Interop, WhatOtherEncodersWriteRendersAsItsSource)
{
    // The source as 16-bit WAV at 44.1 and 48 kHz (-D: no dither, so each
    // lossless file is the source rounded to its size), for the encoders
    // that take integers only.
    ASSERT_TRUE (testsupport::writeWav (dir.file ("source48.wav"), stereoTone (48000)));
    for (const auto& [in, out] : { std::pair { "source.wav", "source16.wav" }, { "source48.wav", "source16-48.wav" } })
        ASSERT_EQ (testsupport::run ({ kSox, dir.file (in), "-D", "-b", "16", dir.file (out) }).exitCode, 0)
            << "SoX (Debian's sox) is needed";
    const auto reference48 = throughDryPath (dir.file ("source48.wav"), dir.file ("reference48.wav"));
    ASSERT_TRUE (reference48.has_value());
    const auto source16 = testsupport::readFile (dir.file ("source16.wav"));
    std::ofstream (dir.file ("l.wav"), std::ios::binary) << rewritten (source16, true);
    std::ofstream (dir.file ("m.wav"), std::ios::binary) << rewritten (source16, false);

    constexpr double lsb8 = 1.0 / 128.0, lsb16 = 1.0 / 32768.0, lsb24 = 1.0 / 8388608.0;
    struct EncoderCase
    {
        const char* file;
        std::vector<std::string> command; // IN: the float source; IN16: it as 16-bit; OUT: the file
        int rate;
        double largest, belowSignalDb;
    };
    const std::string sox = kSox, flac = "/usr/bin/flac", lame = "/usr/bin/lame", opusenc = "/usr/bin/opusenc";
    const EncoderCase cases[] = {
        { "a.flac", { sox, "IN", "-D", "-b", "16", "OUT" }, 44100, 0.51 * lsb16, 80.0 },
        { "b.flac", { sox, "IN", "-D", "-b", "24", "OUT" }, 44100, 0.51 * lsb24, 120.0 },
        { "c.aiff", { sox, "IN", "-D", "-b", "16", "OUT" }, 44100, 0.51 * lsb16, 80.0 },
        { "d.wav", { sox, "IN", "-D", "-b", "16", "OUT" }, 44100, 0.51 * lsb16, 80.0 },
        { "e.ogg", { sox, "IN", "OUT" }, 44100, 0.2, 20.0 }, // lossy: only near
        { "f.wav", { sox, "IN", "-D", "-b", "8", "-e", "unsigned-integer", "OUT" }, 44100, 0.51 * lsb8, 30.0 },
        { "g.wav", { sox, "IN", "-D", "-b", "24", "OUT" }, 44100, 0.51 * lsb24, 120.0 }, // extensible
        { "h.wav", { sox, "IN", "-b", "32", "-e", "signed-integer", "OUT" }, 44100, 1e-7, 130.0 },
        // SoX passes samples through 32-bit integers, and W64 and CAF through
        // libsndfile, which rounds once more.
        { "i.wav", { sox, "IN", "-b", "64", "-e", "floating-point", "OUT" }, 44100, 1e-7, 130.0 },
        { "j.w64", { sox, "IN", "-D", "-b", "16", "OUT" }, 44100, 1.01 * lsb16, 80.0 },
        { "k.aifc", { sox, "IN", "-b", "32", "-e", "floating-point", "-t", "aifc", "OUT" }, 44100, 1e-7, 130.0 },
        { "l.wav", {}, 44100, 0.51 * lsb16, 80.0 }, // RF64, written above
        { "m.wav", {}, 44100, 0.51 * lsb16, 80.0 }, // Broadcast WAV, written above
        { "n.caf", { sox, "IN", "-D", "-b", "16", "OUT" }, 44100, 1.01 * lsb16, 80.0 },
        { "o.flac", { flac, "--silent", "-f", "-o", "OUT", "IN16" }, 44100, 0.51 * lsb16, 80.0 },
        { "p.mp3", { lame, "--quiet", "-b", "192", "IN16", "OUT" }, 44100, 0.2, 20.0 },
        { "q.opus", { opusenc, "--quiet", "--bitrate", "160", "IN48", "OUT" }, 48000, 0.2, 20.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        if (! c.command.empty())
        {
            std::vector<std::string> command;
            for (const auto& word : c.command)
                command.push_back (word == "IN"     ? dir.file ("source.wav")
                                   : word == "IN16" ? dir.file ("source16.wav")
                                   : word == "IN48" ? dir.file ("source16-48.wav")
                                   : word == "OUT"  ? dir.file (c.file)
                                                    : word);
            const auto encoded = testsupport::run (command);
            ASSERT_EQ (encoded.exitCode, 0) << command[0] << " (scripts/setup-deps.sh installs it): " << encoded.err;
        }
        const auto actual = throughDryPath (dir.file (c.file), dir.file (std::string (c.file) + ".wav"));
        ASSERT_TRUE (actual.has_value());
        const auto d = compare (*actual, c.rate == 48000 ? *reference48 : *reference);
        EXPECT_LE (d.largest, c.largest);
        EXPECT_GE (d.belowSignalDb, c.belowSignalDb);
    }
}

TEST_F (Interop, SoxReadsWhatQuibjovRenderWrites)
{
    // Dither adds up to one LSB to the half LSB of rounding, and libsndfile
    // scales integers by 2^(bits-1) - 1 where SoX reads them as 2^(bits-1): 2.5 LSB.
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

// The lag (0 … maxLag samples) by which `actual` runs behind `expected`:
// decoders that do not know an encoder's delay start with it.
std::size_t lagOf (const testsupport::Wav& actual, const testsupport::Wav& expected, std::size_t maxLag)
{
    const auto a = actual.channel (0), e = expected.channel (0);
    std::size_t best = 0;
    double bestSum = -1e300;
    for (std::size_t lag = 0; lag <= maxLag && lag < a.size(); ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i + lag < a.size() && i < e.size(); i += 4)
            sum += (double) a[i + lag] * e[i];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

TEST_F (Interop, LossyOutputsDecodeToTheRender)
{
    // MP3 (read by SoX, which does not skip LAME's delay) and Opus (read by
    // opusdec, which does) at the lowest, default and highest quality: each
    // decodes to the dry render at its level (near its waveform but at the
    // lowest quality), the higher quality into a larger file. Sweeps, which
    // line up with themselves at one lag only.
    std::map<int, testsupport::Wav> references;
    for (const int rate : { 44100, 48000 })
    {
        const auto name = "sweep" + std::to_string (rate);
        ASSERT_TRUE (testsupport::writeWav (dir.file (name + ".wav"), stereoSweep (rate)));
        const auto render = throughDryPath (dir.file (name + ".wav"), dir.file (name + "-dry.wav"));
        ASSERT_TRUE (render.has_value());
        references[rate] = *render;
    }

    struct LossyCase
    {
        const char* extension;
        std::vector<std::string> decoder; // OUT: the decoded WAV
        bool at48k;
    };
    const LossyCase cases[] = {
        { "mp3", { kSox, "IN", "-e", "floating-point", "-b", "32", "OUT" }, false },
        { "opus", { "/usr/bin/opusdec", "--quiet", "--float", "IN", "OUT" }, true },
    };
    for (const auto& c : cases)
    {
        std::vector<std::uintmax_t> sizes;
        for (const std::string quality : { "0", "", "10" })
        {
            SCOPED_TRACE (std::string (c.extension) + " at quality " + (quality.empty() ? "default" : quality));
            const auto file = dir.file ("q" + quality + "." + c.extension);
            std::vector<std::string> args { "--in",  dir.file (c.at48k ? "sweep48000.wav" : "sweep44100.wav"),
                                            "--out", file,
                                            "--set", "mix=0%",
                                            "--set", "match=Off" };
            if (! quality.empty())
                args.insert (args.end(), { "--quality", quality });
            const auto result = renderWithPlugin (args);
            ASSERT_EQ (result.exitCode, 0) << result.err;
            sizes.push_back (std::filesystem::file_size (file));

            std::vector<std::string> decoder;
            for (const auto& word : c.decoder)
                decoder.push_back (word == "IN" ? file : word == "OUT" ? file + ".wav" : word);
            const auto decoding = testsupport::run (decoder);
            ASSERT_EQ (decoding.exitCode, 0) << decoder[0] << " (scripts/setup-deps.sh installs it): " << decoding.err;
            auto actual = testsupport::readWav (file + ".wav");
            ASSERT_TRUE (actual.has_value());

            const auto& expected = references[c.at48k ? 48000 : 44100];
            const auto lag = lagOf (*actual, expected, 4000);
            actual->samples.erase (actual->samples.begin(),
                                   actual->samples.begin() + (std::ptrdiff_t) (lag * (std::size_t) actual->channels));
            // SoX's MP3 decoder leaves out its own delay at the end (529 samples).
            EXPECT_GE (actual->frames() + 529, expected.frames()) << "nothing of the render is missing";
            EXPECT_LE (actual->frames(), expected.frames() + 1152) << "at most the encoder's padding more";
            actual->samples.resize (std::min (actual->samples.size(), expected.samples.size()));
            EXPECT_EQ (actual->sampleRate, expected.sampleRate);
            EXPECT_EQ (actual->channels, 2);

            double error = 0.0, signal = 0.0, decoded = 0.0;
            for (std::size_t i = 0; i < actual->samples.size(); ++i)
            {
                const double e = actual->samples[i] - expected.samples[i];
                error += e * e;
                signal += (double) expected.samples[i] * expected.samples[i];
                decoded += (double) actual->samples[i] * actual->samples[i];
            }
            // At the lowest quality Opus keeps a narrow band only (about 10 kbit/s).
            EXPECT_NEAR (10.0 * std::log10 (decoded / signal), 0.0, quality == "0" ? 6.0 : 1.5) << "the level";
            if (quality != "0")
            {
                EXPECT_GE (10.0 * std::log10 (signal / error), 20.0) << "the waveform";
            }
        }
        EXPECT_LT (sizes[0], sizes[1]) << c.extension;
        EXPECT_LT (sizes[1], sizes[2]) << c.extension;
    }

    // Opus takes 8, 12, 16, 24 or 48 kHz only: a 44.1 kHz render is refused.
    const auto refused = renderWithPlugin ({ "--in", dir.file ("source.wav"), "--out", dir.file ("r.opus") });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_NE (refused.err.find ("48000"), std::string::npos) << refused.err;
    EXPECT_EQ (std::count (refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_FALSE (std::filesystem::exists (dir.file ("r.opus")));
}
