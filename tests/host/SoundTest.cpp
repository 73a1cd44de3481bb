// What a listener hears from the built plug-in, rendered out of process by
// quibjov-render from signals generated here.
#include <gtest/gtest.h>

#include "common/VoiceSignal.h"
#include "host/RenderTool.h"
#include "support/Signals.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <cmath>
#include <random>

namespace
{
using testsupport::Wav;

struct Render
{
    testsupport::TempDir dir { "quibjov-sound" };
    int count = 0;

    // Renders mono `input` at `rate` through the plug-in with the given settings.
    std::vector<float> operator() (const std::vector<float>& input, int rate, std::vector<std::string> sets,
                                   int block = 512)
    {
        Wav wav;
        wav.sampleRate = rate;
        wav.channels = 1;
        wav.samples = input;
        const auto in = dir.file ("in" + std::to_string (count) + ".wav");
        const auto out = dir.file ("out" + std::to_string (count) + ".wav");
        ++count;
        EXPECT_TRUE (testsupport::writeWav (in, wav));

        std::vector<std::string> args { "--in", in, "--out", out, "--block", std::to_string (block) };
        for (auto& s : sets)
        {
            args.push_back ("--set");
            args.push_back (s);
        }
        const auto result = hosttest::renderWithPlugin (args);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        const auto rendered = testsupport::readWav (out);
        if (! rendered)
        {
            ADD_FAILURE() << "no output for " << in;
            return {};
        }
        EXPECT_EQ (rendered->channels, 1);
        EXPECT_EQ (rendered->sampleRate, rate);
        return rendered->samples;
    }
};

constexpr int kRate = 44100;

// Settings under which the output is the pitch-corrected vocal alone.
const std::vector<std::string> kVocalOnly { "synth=0", "verb=0", "drive=0", "envmod=0", "tone=12000", "match=Off" };

std::vector<std::string> with (std::vector<std::string> base, std::initializer_list<std::string> more)
{
    base.insert (base.end(), more);
    return base;
}

double peakAround (const std::vector<float>& x, double lo, double hi)
{
    const size_t count = kRate;
    return quibtest::peakFrequency (x, x.size() - count, count, lo, hi, kRate, 0.1);
}

double dbfs (double linear)
{
    return 20.0 * std::log10 (std::max (linear, 1e-12));
}
} // namespace

TEST (Sound, TuneSnapsAVoiceToTheScale)
{
    Render render;
    const auto tone = quibtest::harmonicTone (228.0, kRate, 3 * kRate, 0.3f);
    const std::initializer_list<std::string> aMinorPentatonic { "key=A", "scale=Minor Pentatonic" };

    const auto tuned = render (tone, kRate, with (with (kVocalOnly, aMinorPentatonic), { "tune=On" }));
    const auto untuned = render (tone, kRate, with (with (kVocalOnly, aMinorPentatonic), { "tune=Off" }));
    EXPECT_NEAR (peakAround (tuned, 200.0, 250.0), 220.0, 1.5);
    EXPECT_NEAR (peakAround (untuned, 200.0, 250.0), 228.0, 1.0);
}

TEST (Sound, SynthSingsTheNote)
{
    Render render;
    const auto tone = quibtest::harmonicTone (228.0, kRate, 3 * kRate, 0.3f);

    // With the defaults the synth follows the detected pitch; with "tune" on it
    // plays the snapped note (A3 = 220 Hz in A minor pentatonic). At "synth"
    // 100 % the voice's own share is gone, so what sounds is the synth alone.
    // ("detune" 0 puts every layer on the note, so one peak can be measured.)
    const auto plain = render (tone, kRate, { "detune=0" });
    const auto synthOnly = render (tone, kRate, { "detune=0", "synth=100" });
    const auto tuned = render (tone, kRate, { "detune=0", "synth=100", "tune=On" });
    EXPECT_NEAR (peakAround (plain, 150.0, 400.0), 228.0, 0.5);
    EXPECT_NEAR (peakAround (synthOnly, 150.0, 400.0), 228.0, 0.5);
    EXPECT_NEAR (peakAround (tuned, 150.0, 400.0), 220.0, 0.5);

    // Its sub square sits an octave below, well above the input's (absent) energy there.
    const auto tail = plain.size() - kRate;
    EXPECT_GT (quibtest::magnitudeAt (plain, tail, kRate, 114.0, kRate),
               100.0 * quibtest::magnitudeAt (tone, tail, kRate, 114.0, kRate) + 1e-3);
}

TEST (Sound, LevelFollowsTheInputAndFallsSilent)
{
    Render render;
    // 1 s loud, 1 s at -12 dB, then 2.5 s of silence.
    auto input = quibtest::harmonicTone (228.0, kRate, 2 * kRate, 0.3f);
    for (int i = kRate; i < 2 * kRate; ++i)
        input[(size_t) i] *= 0.25f;
    input.resize ((size_t) (4.5 * kRate), 0.0f);

    const auto out = render (input, kRate, {});
    const auto loud = quibtest::rms (out, kRate / 2, kRate / 2);
    const auto quiet = quibtest::rms (out, kRate + kRate / 2, kRate / 2);
    EXPECT_GT (dbfs (loud), -30.0);
    EXPECT_NEAR (dbfs (loud) - dbfs (quiet), 12.0, 4.0);

    double tailPeak = 0.0;
    for (size_t i = (size_t) (3.5 * kRate); i < out.size(); ++i)
        tailPeak = std::max (tailPeak, (double) std::fabs (out[i]));
    EXPECT_LT (dbfs (tailPeak), -90.0);
}

TEST (Sound, NoiseNeverOpensTheGate)
{
    // While the gate stays shut the synth's shape cannot matter: two renders
    // with opposite sub and detune settings must be identical.
    Render render;
    std::mt19937 rng (7);
    std::normal_distribution<float> gauss (0.0f, 0.1f);
    std::vector<float> noise ((size_t) (2 * kRate));
    for (auto& s : noise)
        s = gauss (rng);

    const auto a = render (noise, kRate, { "synth=100", "sub=0", "detune=0" });
    const auto b = render (noise, kRate, { "synth=100", "sub=100", "detune=50" });
    ASSERT_EQ (a.size(), b.size());
    EXPECT_TRUE (a == b);
    EXPECT_GT (quibtest::rms (a, 0, a.size()), 1e-4); // not silence: air band and reverb pass
}

TEST (Sound, EveryRangeLimitStaysFiniteAndClipped)
{
    Render render;
    // The voice near full scale, to push every limit hard.
    auto voice = quibsignal::voiceSignal (kRate, kRate);
    for (auto& s : voice)
        s *= 1.8f; // from its -6 dBFS peak to about -1 dBFS
    const std::vector<std::string> limits {
        "key=C",        "key=B",      "scale=Minor Pentatonic",
        "scale=Custom", "cust0=Off",  "glide=0",
        "glide=500",    "synth=0",    "synth=100",
        "detune=0",     "detune=50",  "sub=0",
        "sub=100",      "tone=200",   "tone=12000",
        "reso=0.5",     "reso=8",     "envmod=0",
        "envmod=100",   "drive=0",    "drive=100",
        "verb=0",       "verb=100",   "mix=0",
        "mix=100",      "output=-24", "output=12",
        "match=Off",    "match=On",   "tune=Off",
        "tune=On",
    };
    for (const auto& setting : limits)
    {
        SCOPED_TRACE (setting);
        const auto out = render (voice, kRate, { "tune=On", setting });
        ASSERT_EQ (out.size(), voice.size());
        for (float s : out)
            ASSERT_TRUE (std::isfinite (s) && std::fabs (s) <= 4.0f) << s;
    }
}

TEST (Sound, OutputDoesNotDependOnBlockSize)
{
    Render render;
    for (int rate : { 44100, 48000, 96000 })
    {
        const auto voice = quibsignal::voiceSignal (rate, rate * 3 / 2);
        const auto reference = render (voice, rate, { "envmod=0", "tune=On" }, 512);
        for (int block : { 1, 17, 64, 4096 })
            EXPECT_TRUE (render (voice, rate, { "envmod=0", "tune=On" }, block) == reference)
                << rate << " Hz, block " << block;
    }
}
