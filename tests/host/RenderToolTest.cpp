// quibjov-render on the built bundle: rendered files, the demo signal and errors.

#include "host/RenderTool.h"
#include "common/VoiceSignal.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
using hosttest::render;
using hosttest::renderWithPlugin;
using testsupport::Wav;

constexpr double kTwoPi = 6.283185307179586;

// A test input: a different sine per channel, so a swapped or dropped channel shows.
Wav makeInput (int channels, int sampleRate, double seconds, Wav::Encoding encoding)
{
    Wav wav;
    wav.channels = channels;
    wav.sampleRate = sampleRate;
    wav.encoding = encoding;
    const auto frames = (std::size_t) std::lround (seconds * sampleRate);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            wav.samples.push_back ((float) (0.4 * std::sin (kTwoPi * 220.0 * (c + 1) * (double) i / sampleRate)));
    return wav;
}

bool allFinite (const Wav& wav)
{
    return std::all_of (wav.samples.begin(), wav.samples.end(), [] (float s) { return std::isfinite (s); });
}

std::set<std::string> filesIn (const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (dir))
        names.insert (entry.path().string());
    return names;
}

//==============================================================================
struct RenderCase
{
    const char* name;
    int channels, sampleRate, block;
    Wav::Encoding encoding;
    double seconds, tailSeconds;
};

void PrintTo (const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

class Rendering : public testing::TestWithParam<RenderCase>
{
};

TEST_P (Rendering, KeepsLengthRateAndChannels)
{
    const auto& c = GetParam();
    testsupport::TempDir dir;
    ASSERT_TRUE (dir.valid());
    const auto input = makeInput (c.channels, c.sampleRate, c.seconds, c.encoding);
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), input));

    const auto result = renderWithPlugin ({ "--in", dir.file ("in.wav"), "--out", dir.file ("out.wav"), "--block",
                                            std::to_string (c.block), "--tail", std::to_string (c.tailSeconds) });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, ""); // no progress bar when stderr is not a terminal

    const auto output = testsupport::readWav (dir.file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->encoding, Wav::Encoding::float32);
    EXPECT_EQ (output->sampleRate, c.sampleRate);
    EXPECT_EQ (output->channels, c.channels);
    EXPECT_EQ (output->frames(), input.frames() + (std::size_t) std::lround (c.tailSeconds * c.sampleRate));
    EXPECT_TRUE (allFinite (*output));
    EXPECT_EQ (filesIn (dir.path()).size(), 2u); // in.wav and out.wav, no temporary left behind
}

INSTANTIATE_TEST_SUITE_P (
    RenderTool, Rendering,
    testing::Values (RenderCase { "Stereo44k1Block512Pcm16", 2, 44100, 512, Wav::Encoding::pcm16, 0.5, 0 },
                     RenderCase { "Mono48kBlock17Float", 1, 48000, 17, Wav::Encoding::float32, 0.3, 0 },
                     RenderCase { "Mono22k05FileShorterThanBlock", 1, 22050, 4096, Wav::Encoding::pcm16, 0.1, 0 },
                     RenderCase { "Stereo96kWithTail", 2, 96000, 1000, Wav::Encoding::float32, 0.2, 0.25 }),
    [] (const auto& info) { return std::string (info.param.name); });

// With the host's bypass on, the wrapper passes the input through untouched,
// which shows the tool feeds and collects every channel and sample in order.
TEST (RenderTool, BypassedRenderReturnsTheInput)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (std::to_string (channels) + " channel(s)");
        testsupport::TempDir dir;
        ASSERT_TRUE (
            testsupport::writeWav (dir.file ("in.wav"), makeInput (channels, 44100, 0.25, Wav::Encoding::pcm16)));

        const auto result = renderWithPlugin (
            { "--in", dir.file ("in.wav"), "--out", dir.file ("out.wav"), "--block", "300", "--set", "byps=On" });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto input = testsupport::readWav (dir.file ("in.wav"));
        const auto output = testsupport::readWav (dir.file ("out.wav"));
        ASSERT_TRUE (input && output);
        ASSERT_EQ (output->channels, channels);
        EXPECT_EQ (output->samples, input->samples);
    }
}

//==============================================================================
// Autocorrelation pitch of a stretch of samples, searched between 100 and 400 Hz.
double estimatePitch (const std::vector<float>& x, std::size_t start, std::size_t length, int sampleRate)
{
    int bestLag = 0;
    double best = -1.0;
    for (int lag = sampleRate / 400; lag <= sampleRate / 100; ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + length; ++i)
            sum += (double) x[i] * x[i + (std::size_t) lag];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return (double) sampleRate / bestLag;
}

double rms (const std::vector<float>& x, std::size_t start, std::size_t length)
{
    double sum = 0.0;
    for (std::size_t i = start; i < start + length; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) length);
}

TEST (RenderTool, DemoSignalIsASungPhraseWithGaps)
{
    testsupport::TempDir dir;
    ASSERT_EQ (render ({ "--generate-demo", dir.file ("a.wav") }).exitCode, 0);
    ASSERT_EQ (render ({ "--generate-demo", dir.file ("b.wav") }).exitCode, 0);

    const auto demo = testsupport::readWav (dir.file ("a.wav"));
    ASSERT_TRUE (demo.has_value());
    EXPECT_EQ (demo->channels, 1);
    EXPECT_EQ (demo->sampleRate, 44100);
    ASSERT_EQ (demo->frames(), 3u * 44100u);
    EXPECT_EQ (testsupport::readWav (dir.file ("b.wav"))->samples, demo->samples); // deterministic

    const auto& x = demo->samples;
    float peak = 0.0f;
    for (float s : x)
        peak = std::max (peak, std::abs (s));
    EXPECT_NEAR (20.0 * std::log10 (peak), -6.0, 0.2);

    // Loud syllables with near-silent gaps between them, measured in 10 ms windows.
    const std::size_t window = 441;
    int loud = 0, silent = 0;
    for (std::size_t start = 0; start + window <= x.size(); start += window)
    {
        const auto level = rms (x, start, window);
        loud += level > 0.1 * peak ? 1 : 0;
        silent += level < 0.01 * peak ? 1 : 0;
    }
    const int windows = (int) (x.size() / window);
    EXPECT_GT (loud, windows / 2);
    EXPECT_GE (silent, 5);

    // A phrase over several notes, two of them (B3, F4) between A minor
    // pentatonic's and one 30 cents flat of B3, under vibrato and drift.
    const std::pair<double, double> notes[] = { { 0.2, 57.0 }, { 1.0, 62.0 }, { 1.7, 65.0 }, { 2.5, 59.7 } };
    for (const auto& [at, note] : notes)
    {
        const auto pitch = estimatePitch (x, (std::size_t) (at * 44100), 2048, 44100);
        EXPECT_NEAR (69.0 + 12.0 * std::log2 (pitch / 440.0), note, 0.6) << "at " << at << " s";
    }
}

TEST (RenderTool, DemoSignalTakesLengthAndRate)
{
    testsupport::TempDir dir;
    const auto result = render ({ "--generate-demo", dir.file ("demo.wav"), "--seconds", "1.5", "--rate", "48000" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto demo = testsupport::readWav (dir.file ("demo.wav"));
    ASSERT_TRUE (demo.has_value());
    EXPECT_EQ (demo->sampleRate, 48000);
    EXPECT_EQ (demo->frames(), 72000u);
}

TEST (RenderTool, HelpDescribesEveryOption)
{
    const auto result = render ({ "--help" });
    EXPECT_EQ (result.exitCode, 0);
    for (const char* option : { "--plugin", "--info", "--in", "--out", "--block", "--tail", "--set", "--load-state",
                                "--save-state", "--generate-demo", "--seconds", "--rate" })
        EXPECT_NE (result.out.find (option), std::string::npos) << option;
}

//==============================================================================
struct ErrorCase
{
    const char* name;
    std::vector<std::string> args; // "{dir}" stands for the test's directory, "{bundle}" for the built bundle
    const char* messagePart;
    const char* mustNotExist; // relative to the test's directory
};

void PrintTo (const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderErrors : public testing::TestWithParam<ErrorCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (dir.valid());
        ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), makeInput (1, 44100, 0.1, Wav::Encoding::pcm16)));
        ASSERT_TRUE (testsupport::writeWav (dir.file ("three.wav"), makeInput (3, 44100, 0.1, Wav::Encoding::pcm16)));
        std::ofstream (dir.file ("junk.wav")) << "this is not audio";

        // A bundle-shaped directory whose library is not a shared object.
        std::filesystem::create_directories (dir.path() / "fake.vst3/Contents/x86_64-linux");
        std::ofstream (dir.file ("fake.vst3/Contents/x86_64-linux/fake.so")) << "not a library";
    }

    std::vector<std::string> expand (const std::vector<std::string>& args) const
    {
        std::vector<std::string> result;
        for (auto arg : args)
        {
            for (const auto& [key, value] : { std::pair<std::string, std::string> { "{dir}", dir.path().string() },
                                              { "{bundle}", hosttest::kBundle } })
                if (auto pos = arg.find (key); pos != std::string::npos)
                    arg.replace (pos, key.size(), value);
            result.push_back (arg);
        }
        return result;
    }

    testsupport::TempDir dir;
};

TEST_P (RenderErrors, FailWithOneLineAndNoOutput)
{
    const auto& c = GetParam();
    const auto before = filesIn (dir.path());

    const auto result = render (expand (c.args));

    EXPECT_FALSE (result.crashed()) << "signal " << result.signal;
    EXPECT_NE (result.exitCode, 0);
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    ASSERT_FALSE (result.err.empty());
    EXPECT_EQ (result.err.back(), '\n');
    EXPECT_NE (result.err.find (c.messagePart), std::string::npos) << result.err;
    EXPECT_FALSE (std::filesystem::exists (dir.path() / c.mustNotExist));
    EXPECT_EQ (filesIn (dir.path()), before); // nothing written, no temporary left behind
}

const std::vector<std::string> kRender = { "--plugin", "{bundle}", "--in", "{dir}/in.wav", "--out", "{dir}/out.wav" };

std::vector<std::string> renderWith (std::vector<std::string> extra)
{
    extra.insert (extra.begin(), kRender.begin(), kRender.end());
    return extra;
}

INSTANTIATE_TEST_SUITE_P (
    RenderTool, RenderErrors,
    testing::Values (ErrorCase { "MissingInput",
                                 { "--plugin", "{bundle}", "--in", "{dir}/absent.wav", "--out", "{dir}/out.wav" },
                                 "not found",
                                 "out.wav" },
                     ErrorCase { "UnreadableInput",
                                 { "--plugin", "{bundle}", "--in", "{dir}/junk.wav", "--out", "{dir}/out.wav" },
                                 "cannot read",
                                 "out.wav" },
                     ErrorCase { "ThreeChannelInput",
                                 { "--plugin", "{bundle}", "--in", "{dir}/three.wav", "--out", "{dir}/out.wav" },
                                 "channel",
                                 "out.wav" },
                     ErrorCase { "MissingBundle",
                                 { "--plugin", "{dir}/absent.vst3", "--in", "{dir}/in.wav", "--out", "{dir}/out.wav" },
                                 "not found",
                                 "out.wav" },
                     ErrorCase { "BrokenBundle",
                                 { "--plugin", "{dir}/fake.vst3", "--in", "{dir}/in.wav", "--out", "{dir}/out.wav" },
                                 "VST3",
                                 "out.wav" },
                     ErrorCase { "UnknownParameter", renderWith ({ "--set", "nosuch=1" }), "nosuch", "out.wav" },
                     ErrorCase { "FloatTextWithoutNumber", renderWith ({ "--set", "glide=fast" }), "glide", "out.wav" },
                     ErrorCase { "KeyNotAChoice", renderWith ({ "--set", "key=H" }), "key", "out.wav" },
                     ErrorCase { "ScaleNotAChoice", renderWith ({ "--set", "scale=Lydian" }), "scale", "out.wav" },
                     ErrorCase { "SwitchNotOnOrOff", renderWith ({ "--set", "tune=maybe" }), "tune", "out.wav" },
                     ErrorCase { "OutputDirectoryMissing",
                                 { "--plugin", "{bundle}", "--in", "{dir}/in.wav", "--out", "{dir}/no/out.wav" },
                                 "no such directory",
                                 "no/out.wav" },
                     ErrorCase { "SaveStateWithBadSetting",
                                 { "--plugin", "{bundle}", "--set", "output=loud", "--save-state", "{dir}/state.bin" },
                                 "output",
                                 "state.bin" },
                     ErrorCase { "LoadStateNotAState", renderWith ({ "--load-state", "{dir}/junk.wav" }), "state",
                                 "out.wav" }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace

namespace
{
// FNV-1a over the samples' bit patterns, channel after channel: how the
// golden renders are remembered.
std::string hashOf (const Wav& wav)
{
    std::uint64_t h = 1469598103934665603ull;
    for (int c = 0; c < wav.channels; ++c)
        for (const float x : wav.channel (c))
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, &x, sizeof bits);
            for (int byte = 0; byte < 4; ++byte)
            {
                h ^= (bits >> (8 * byte)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    std::ostringstream text;
    text << std::hex << h;
    return text.str();
}

std::string storedGoldenHash (const std::string& name)
{
    std::ifstream in (QUIBJOV_GOLDEN_FILE);
    for (std::string line; std::getline (in, line);)
    {
        std::istringstream fields (line);
        std::string caseName, hash;
        fields >> caseName >> hash;
        if (caseName == name)
            return hash;
    }
    return "<no stored hash for " + name + ">";
}
} // namespace

// The bundle through the tool, from a float WAV into a float WAV, renders
// exactly what the processor renders in process: the golden renders' input
// (1.2 s of the voice, 0.4 s of silence; on the right, the left scaled and
// delayed) gives their stored hashes, whatever the block size.
TEST (RenderTool, FloatWavRendersAreTheGoldenRendersBitForBit)
{
    struct Case
    {
        std::string name;
        int rate, channels, blockSize;
        std::vector<std::string> settings;
    };
    const Case cases[] = {
        { "defaults-mono-44k-512", 44100, 1, 512, {} },
        { "tune-a-minpent-stereo-44k-17", 44100, 2, 17, { "--set", "tune=On" } },
        { "tune-g-blues-stereo-48k-512",
          48000,
          2,
          512,
          { "--set", "tune=On", "--set", "key=G", "--set", "scale=Blues" } },
    };
    testsupport::TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto voice = quibsignal::voiceSignal (c.rate, (int) (1.2 * c.rate));
        std::vector<float> left ((size_t) (1.6 * c.rate), 0.0f), right (left.size(), 0.0f);
        std::copy (voice.begin(), voice.end(), left.begin());
        for (size_t i = 37; i < left.size(); ++i)
            right[i] = 0.8f * left[i - 37];
        Wav input;
        input.sampleRate = c.rate;
        input.channels = c.channels;
        for (size_t i = 0; i < left.size(); ++i)
        {
            input.samples.push_back (left[i]);
            if (c.channels == 2)
                input.samples.push_back (right[i]);
        }
        ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), input));

        std::vector<std::string> args { "--in",    dir.file ("in.wav"),         "--out", dir.file ("out.wav"),
                                        "--block", std::to_string (c.blockSize) };
        args.insert (args.end(), c.settings.begin(), c.settings.end());
        const auto result = renderWithPlugin (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto output = testsupport::readWav (dir.file ("out.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (hashOf (*output), storedGoldenHash (c.name));
    }
}
