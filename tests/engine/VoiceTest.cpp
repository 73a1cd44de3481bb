// Synth voice and blend, tone filter and drive, output stage.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace quibtest;

namespace
{
// Sets the params before prepareToPlay at fs and returns the engine by value, so each caller
// starts from its own freshly prepared engine.
quib::Engine preparedEngine (const quib::EngineParams& params = {}, double fs = 44100.0)
{
    quib::Engine engine;
    engine.params = params;
    engine.prepareToPlay (fs);
    return engine;
}

using Sample2 = quib::Engine::StereoSample;
} // namespace

//==============================================================================
// Synth voice and blend

TEST (SynthVoice, SynthZeroPassesTheCorrectedVocalExactly)
{
    auto params = quib::EngineParams();
    params.synth = 0.0f;
    auto engine = preparedEngine (params);
    // The block from beginBlock is passed to every synthVoice call in the loop.
    const auto block = engine.beginBlock();
    const float gates[] = { 0.0f, 0.5f, 1.0f };
    for (int i = 0; i < 300; ++i)
    {
        // Cycling the gate through closed, half and open shows that, with synth at 0, the result
        // does not depend on it.
        engine.gate = gates[i % 3];
        const Sample2 corrected { 0.3f * std::sin (0.1f * (float) i), -0.2f * std::cos (0.07f * (float) i) };
        // With synth at 0 the output equals the corrected input bit for bit, whatever the note,
        // the 0.3 level and the varying mono signal.
        const auto pre = engine.synthVoice (block, 57.0f, 0.3f, 0.7f * std::sin (0.9f * (float) i), corrected);
        EXPECT_EQ (pre.left, corrected.left);
        EXPECT_EQ (pre.right, corrected.right);
    }
}

// At full synth with the gate open, the output must not depend on the corrected vocal at all.
TEST (SynthVoice, FullSynthWithOpenGateDropsTheVocal)
{
    auto params = quib::EngineParams();
    params.synth = 1.0f;
    auto a = preparedEngine (params);
    a.gate = 1.0f;
    // b is copied from a after the gate is set, so both hold the same oscillator and filter state;
    // only their corrected inputs differ.
    auto b = a;
    const auto block = a.beginBlock();
    double energy = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        const float mono = 0.4f * std::sin (0.05f * (float) i);
        const auto pa = a.synthVoice (block, 57.0f, 0.2f, mono, { 0.5f, -0.5f });
        const auto pb = b.synthVoice (block, 57.0f, 0.2f, mono, { -0.9f, 0.1f });
        // Equal outputs from different corrected inputs show that none of the vocal reaches the
        // output.
        EXPECT_EQ (pa.left, pb.left);
        EXPECT_EQ (pa.right, pb.right);
        energy += (double) pa.left * pa.left;
    }
    // The energy check rules out both outputs being equal only because both are silent.
    EXPECT_GT (energy, 1.0);
}

TEST (SynthVoice, ClosedGateSilencesTheSynth)
{
    auto params = quib::EngineParams();
    params.synth = 1.0f;
    auto engine = preparedEngine (params);
    engine.gate = 0.0f;
    // This copy of airSplit is fed the same mono samples as the engine's own, so it reproduces the
    // engine's high band exactly.
    auto air = engine.airSplit;
    const auto block = engine.beginBlock();
    for (int i = 0; i < 1000; ++i)
    {
        const float mono = 0.4f * std::sin (0.7f * (float) i);
        const Sample2 corrected { 0.1f * (float) (i % 7), -0.05f * (float) (i % 5) };
        const auto pre = engine.synthVoice (block, 60.0f, 0.5f, mono, corrected);
        // With the gate closed, the output is the corrected vocal plus a quarter of the mono
        // signal's high band, added equally to both channels.
        const float expectedAir = 0.25f * 1.0f * air.tick (mono).high;
        EXPECT_EQ (pre.left, corrected.left + expectedAir);
        EXPECT_EQ (pre.right, corrected.right + expectedAir);
    }
}

// With no detune the saw layers coincide, and their sum matches one band-limited saw scaled by
// 0.357, within 2e-6.
TEST (SynthVoice, UndetunedLayersAreA0357Saw)
{
    auto params = quib::EngineParams();
    params.synth = 1.0f;
    params.detuneCents = 0.0f;
    params.sub = 0.0f;
    auto engine = preparedEngine (params);
    engine.gate = 1.0f;
    const auto block = engine.beginBlock();
    quib::BlepOscillator saw;
    saw.sampleRate = 44100.0;
    const float note = 62.3f;
    // The increment is cycles per sample: note 62.3 is 6.7 semitones below 69, so 440 ×
    // 2^(−6.7/12) ≈ 298.8 Hz, divided by 44100.
    saw.increment = 440.0f * std::exp2 ((note - 69.0f) / 12.0f) / 44100.0f;
    for (int i = 0; i < 2000; ++i)
    {
        const auto pre = engine.synthVoice (block, note, 0.25f, 0.0f, { 0.8f, 0.8f });
        const float expected = 0.357f * saw.saw();
        EXPECT_NEAR (pre.left, expected, 2e-6f);
        EXPECT_NEAR (pre.right, expected, 2e-6f);
    }
}

// Three sub levels, each on a fresh engine, check that the sub's square wave scales linearly with
// the setting.
TEST (SynthVoice, SubIsASquareAnOctaveDown)
{
    for (const float sub : { 0.0f, 0.5f, 1.0f })
    {
        auto params = quib::EngineParams();
        params.synth = 1.0f;
        params.sub = sub;
        auto engine = preparedEngine (params);
        engine.gate = 1.0f;
        const auto block = engine.beginBlock();
        // 32768 samples, about 0.74 s, give magnitudeAt a window long enough to tell 110 Hz from
        // 330 Hz.
        std::vector<float> left (32768), right (32768);
        for (size_t i = 0; i < left.size(); ++i)
        {
            const auto pre = engine.synthVoice (block, 57.0f, 0.5f, 0.0f, { 0.0f, 0.0f });
            left[i] = pre.left;
            right[i] = pre.right;
        }
        // A square at 110 Hz of level 0.45 × sub in both channels: odd harmonics
        // 4/(π h); the saws sit at 218 Hz and above.
        const double pi = 3.14159265358979;
        for (const auto* out : { &left, &right })
        {
            // Note 57 is 220 Hz, so the sub sits at 110 Hz; at sub 1 the fundamental should
            // measure 0.45 × 4 / π ≈ 0.573, and at sub 0 close to nothing.
            EXPECT_NEAR (magnitudeAt (*out, 0, out->size(), 110.0, 44100.0), 0.45 * sub * 4.0 / pi, 0.005) << sub;
            // The third harmonic is a third of the fundamental: about 0.191 at sub 1.
            EXPECT_NEAR (magnitudeAt (*out, 0, out->size(), 330.0, 44100.0), 0.45 * sub * 4.0 / (3.0 * pi), 0.005)
                << sub;
        }
    }
}

// A quiet 220 Hz sine, with reverb, drive and envelope modulation off and the tone filter wide
// open, shows which detuned layer each output carries.
TEST (SynthVoice, MonoBufferHearsOnlyTheUpDetunedLayer)
{
    const double fs = 44100.0;
    const double f = 220.0;
    const float detune = 50.0f;
    auto params = quib::EngineParams();
    params.synth = 1.0f;
    params.detuneCents = detune;
    params.sub = 0.0f;
    params.verb = 0.0f;
    params.match = false;
    params.drive = 0.0f;
    params.envMod = 0.0f;
    params.toneHz = 12000.0f;

    const auto input = sine (f, fs, 44100 * 3, 0.05f);
    const size_t start = 44100;
    const size_t count = 65536;
    // 50 cents either side of 220 Hz: about 226.4 Hz and 213.7 Hz, far enough apart for
    // magnitudeAt to separate them from the centre.
    const double up = f * std::pow (2.0, detune / 1200.0);
    const double down = f * std::pow (2.0, -detune / 1200.0);

    // The same params and input are rendered once as mono and once as stereo, each on its own
    // fresh engine.
    auto mono = preparedEngine (params);
    const auto monoOut = renderMono (mono, input, 512);
    auto stereo = preparedEngine (params);
    const auto stereoOut = renderStereo (stereo, input, input, 512);

    // Measured from one second in, after the start-up.
    const double centre = magnitudeAt (monoOut, start, count, f, fs);
    EXPECT_GT (magnitudeAt (monoOut, start, count, up, fs), 0.4 * centre);
    // The mono output holds the up-detuned layer above 40 % of the centre and the down layer under
    // 1 %; the stereo right channel shows the opposite.
    EXPECT_LT (magnitudeAt (monoOut, start, count, down, fs), 0.01 * centre);
    EXPECT_GT (magnitudeAt (stereoOut.right, start, count, down, fs), 0.4 * centre);
    EXPECT_LT (magnitudeAt (stereoOut.right, start, count, up, fs), 0.01 * centre);
}

//==============================================================================
// Tone filter and drive

TEST (Tone, CutoffFollowsTheLevel)
{
    struct Case
    {
        double fs;
        float toneHz, envMod, env, expectedCutoff;
    };
    // Each row fits cutoff = toneHz × (1 + 4 × envMod × min (6 × env, 1)), held to 0.45 fs: 12000
    // × 5 = 60000 is held to 19845 at 44.1 kHz, and at 22.05 kHz even an unmodulated 12000 is held
    // to 9922.5.
    const Case cases[] = {
        { 44100.0, 2500.0f, 0.0f, 0.9f, 2500.0f }, // no modulation
        { 44100.0, 2500.0f, 0.4f, 1.0f / 6.0f, 6500.0f }, // full modulation from 1/6
        { 44100.0, 2500.0f, 0.4f, 0.8f, 6500.0f },        { 44100.0, 2500.0f, 0.4f, 0.05f, 3700.0f }, // 1 + 1.6 × 0.3
        { 44100.0, 12000.0f, 1.0f, 1.0f, 19845.0f }, // held to 0.45 fs
        { 44100.0, 12000.0f, 0.0f, 0.0f, 12000.0f },      { 22050.0, 12000.0f, 0.0f, 0.0f, 9922.5f },
    };
    for (const auto& c : cases)
    {
        auto params = quib::EngineParams();
        params.toneHz = c.toneHz;
        params.envMod = c.envMod;
        params.reso = 2.0f;
        auto engine = preparedEngine (params, c.fs);
        const auto block = engine.beginBlock();
        // One call at index 32, a multiple of 16, sets the filters from env.
        engine.toneAndDrive (block, 32, c.env, { 0.0f, 0.0f });

        // A separately set Svf gives the coefficients the engine's filter should hold for the
        // expected cutoff.
        quib::Svf reference;
        reference.sampleRate = c.fs;
        reference.set (c.expectedCutoff, 2.0f);
        EXPECT_NEAR (engine.toneL.a1, reference.a1, 2e-6f) << c.toneHz << " " << c.envMod << " " << c.env;
        EXPECT_NEAR (engine.toneL.a2, reference.a2, 2e-6f);
        EXPECT_EQ (engine.toneR.a1, engine.toneL.a1);
        // k comes out as 1 / reso: 0.5 for reso 2.
        EXPECT_EQ (engine.toneL.k, 0.5f);
    }
}

TEST (Tone, RefreshedOnlyEverySixteenthSampleOfTheBlock)
{
    auto params = quib::EngineParams();
    params.envMod = 1.0f;
    auto engine = preparedEngine (params);
    const auto block = engine.beginBlock();
    // Index 0 sets the coefficients from level 0; the later calls pass 0.5, so any refresh would
    // change a1.
    engine.toneAndDrive (block, 0, 0.0f, { 0.0f, 0.0f });
    const float a1 = engine.toneL.a1;
    for (int i = 1; i < 16; ++i)
    {
        engine.toneAndDrive (block, i, 0.5f, { 0.0f, 0.0f });
        EXPECT_EQ (engine.toneL.a1, a1);
    }
    // Index 16 refreshes, and the level 0.5 yields a different a1.
    engine.toneAndDrive (block, 16, 0.5f, { 0.0f, 0.0f });
    EXPECT_NE (engine.toneL.a1, a1);
}

TEST (Tone, ShortBlocksRefreshAtTheirFirstSample)
{
    // Each block refreshes at its own sample 0 (and 16, 32 …), with the level of that sample.
    auto params = quib::EngineParams();
    params.envMod = 1.0f;
    params.toneHz = 1000.0f;
    for (const int blockSize : { 10, 20 })
    {
        auto engine = preparedEngine (params);
        // A copy of the engine's level follower, stepped on the same constant 0.9 input, predicts
        // the level at each refresh.
        quib::EnvelopeFollower level = engine.levelFollower;
        std::vector<float> l (40, 0.9f), r (40, 0.9f);
        float levelAtRefresh = 0.0f;
        for (int i = 0; i < blockSize; ++i)
        {
            const float env = level.step (0.9f);
            // Blocks of 10 refresh only at sample 0; blocks of 20 refresh again at sample 16, with
            // the level of the 17th step.
            if (i % 16 == 0)
                levelAtRefresh = env;
        }
        processBlock (engine, l.data(), r.data(), blockSize);

        quib::Svf reference;
        reference.sampleRate = 44100.0;
        // With envMod 1 the cutoff is 1000 × (1 + 4 × min (6 × level, 1)).
        reference.set (1000.0f * (1.0f + 4.0f * std::min (6.0f * levelAtRefresh, 1.0f)), params.reso);
        EXPECT_EQ (engine.toneL.a1, reference.a1) << blockSize;
        EXPECT_EQ (engine.toneL.a2, reference.a2) << blockSize;
    }
}

TEST (Tone, ResonanceCompensation)
{
    struct Case
    {
        float reso, comp, k;
    };
    // The rows fit resoComp = min (1, 1 / √reso) and k = 1 / reso: reso 8 gives 1 / 2.828 ≈ 0.354
    // and 0.125.
    for (const auto c : { Case { 0.5f, 1.0f, 2.0f }, Case { 1.0f, 1.0f, 1.0f }, Case { 4.0f, 0.5f, 0.25f },
                          Case { 8.0f, 0.35355339f, 0.125f } })
    {
        auto params = quib::EngineParams();
        params.reso = c.reso;
        auto engine = preparedEngine (params);
        const auto block = engine.beginBlock();
        EXPECT_FLOAT_EQ (block.resoComp, c.comp) << c.reso;
        engine.toneAndDrive (block, 0, 0.0f, { 0.0f, 0.0f });
        EXPECT_EQ (engine.toneL.k, c.k);
    }
}

TEST (Drive, Curves)
{
    struct Case
    {
        float x, drive, expected;
    };
    const float s10 = std::sqrt (10.0f);
    // Drive 0 is a plain tanh. Drive 1 scales x by 10, adds 1.2 x² and divides by √10; drive 0.5
    // uses 5.5 and 0.33 x², divided by √5.5.
    const Case cases[] = {
        { 0.3f, 0.0f, std::tanh (0.3f) },
        { -2.0f, 0.0f, std::tanh (-2.0f) },
        { 0.3f, 1.0f, std::tanh (3.0f + 1.2f * 0.09f) / s10 },
        { -0.3f, 1.0f, std::tanh (-3.0f + 1.2f * 0.09f) / s10 },
        { 0.1f, 0.5f, std::tanh (5.5f * 0.1f + 0.33f * 0.01f) / std::sqrt (5.5f) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (quib::driveCurve (c.x, c.drive), c.expected, 1e-6f) << c.x << " " << c.drive;

    // Small-signal gain √g, output bounded by 1/√g, asymmetric with drive.
    EXPECT_NEAR (quib::driveCurve (1e-4f, 1.0f) / 1e-4f, s10, 1e-3f);
    // At x = 50 the tanh saturates to 1, leaving 1 / √10 ≈ 0.316.
    EXPECT_NEAR (quib::driveCurve (50.0f, 1.0f), 1.0f / s10, 1e-6f);
    // The x² term makes +0.3 and −0.3 differ in magnitude at drive 1; at drive 0 the curve is odd.
    EXPECT_NE (quib::driveCurve (0.3f, 1.0f), -quib::driveCurve (-0.3f, 1.0f));
    EXPECT_EQ (quib::driveCurve (0.3f, 0.0f), -quib::driveCurve (-0.3f, 0.0f));
}

TEST (Drive, EngineUsesTheCurveAfterCompensation)
{
    // With the tone filter and the DC filter modelled alongside, the stage's
    // output is the drive curve of the compensated low-pass.
    auto params = quib::EngineParams();
    params.drive = 0.8f;
    params.reso = 4.0f;
    auto engine = preparedEngine (params);
    const auto block = engine.beginBlock();
    // Index 0 refreshes the tone filter, so the copies start from exactly the engine's filter
    // state.
    engine.toneAndDrive (block, 0, 0.1f, { 0.0f, 0.0f });
    auto tone = engine.toneL;
    auto dc = engine.dcL;
    for (int i = 1; i < 400; ++i)
    {
        const float pre = 0.8f * std::sin (0.05f * (float) i);
        const auto shaped = engine.toneAndDrive (block, 1, 0.1f, { pre, pre }); // index 1: no refresh
        // The 0.5 is resoComp for reso 4, applied to the low-pass output before the curve; the DC
        // filter's high output is the result without offset.
        const float expected = dc.tick (quib::driveCurve (0.5f * tone.tick (pre).low, 0.8f)).high;
        EXPECT_EQ (shaped.left, expected);
        EXPECT_EQ (shaped.right, shaped.left);
    }
}

TEST (Drive, OffsetIsRemovedByTheHighPass)
{
    auto params = plainVocalParams();
    params.drive = 1.0f;
    auto engine = preparedEngine (params);
    // One second of constant 0.5 into both channels.
    std::vector<float> dc (44100, 0.5f);
    const auto out = renderStereo (engine, dc, dc, 512);
    // Before the high-pass the drive holds about tanh (5.3) / √10 ≈ 0.316.
    EXPECT_GT (*std::max_element (out.left.begin(), out.left.begin() + 4000), 0.2f);
    // The 4100 samples from sample 40000 average under 1e-3, as does the last sample, once the
    // high-pass has settled.
    EXPECT_LT (std::fabs (mean (out.left, 40000, 4100)), 1e-3);
    EXPECT_LT (std::fabs (out.left.back()), 1e-3f);
}

//==============================================================================
// Output stage

namespace
{
// Sets only verb, mix, match and output gain; everything else keeps the EngineParams defaults.
quib::EngineParams outputParams (float verb, float mix, bool match, float gain)
{
    quib::EngineParams p;
    p.verb = verb;
    p.mix = mix;
    p.match = match;
    p.outputGain = gain;
    return p;
}
} // namespace

TEST (Output, MixZeroGivesTheInputTimesTheGain)
{
    // Gains of 0 dB, +6 dB (≈ 1.995) and −24 dB (≈ 0.063).
    for (const float gain : { 1.0f, std::pow (10.0f, 6.0f / 20.0f), std::pow (10.0f, -24.0f / 20.0f) })
    {
        // Verb 0.25 and match on are set so the test shows that neither acts at mix 0.
        auto engine = preparedEngine (outputParams (0.25f, 0.0f, true, gain));
        const auto inL = quibsignal::voiceSignal (44100.0, 30000);
        auto inR = inL;
        for (auto& v : inR)
            v *= -0.5f;
        const auto out = renderStereo (engine, inL, inR, 512);
        for (size_t i = 0; i < inL.size(); ++i)
        {
            ASSERT_EQ (out.left[i], inL[i] * gain) << i;
            ASSERT_EQ (out.right[i], inR[i] * gain) << i;
        }
        // match is on, yet at mix 0 its smoothed gain never leaves 1.
        EXPECT_EQ (engine.matchSmooth.value, 1.0f);
    }
}

TEST (Output, VerbBypassFreezesThePlates)
{
    auto engine = preparedEngine (outputParams (0.5f, 1.0f, false, 1.0f));
    const auto input = quibsignal::voiceSignal (44100.0, 8000);
    renderStereo (engine, input, input, 512);
    // Snapshots of both plates after 8000 samples at verb 0.5, when they hold a tail.
    const auto frozen = engine.plateL;
    const auto frozenR = engine.plateR;

    // Both 0.001 and 0 count as bypassed: neither buffers nor indices move over a whole render.
    for (const float verb : { 0.001f, 0.0f })
    {
        engine.params.verb = verb;
        renderStereo (engine, input, input, 512);
        EXPECT_EQ (engine.plateL.combBuffers, frozen.combBuffers);
        EXPECT_EQ (engine.plateL.combIndices, frozen.combIndices);
        EXPECT_EQ (engine.plateR.allpassIndices, frozenR.allpassIndices);
    }

    // Raised again, the tail resumes from where it stopped.
    engine.params.verb = 0.0011f;
    const auto plateBefore = engine.plateL;
    // At verb 0.0011, just above the settings shown to bypass, the plate runs again; this copy of
    // the stopped plate, processed once on the same zero input, predicts the engine's next output.
    auto plateModel = engine.plateL;
    const Sample2 shaped { 0.0f, 0.0f };
    const auto out = engine.outputStage (shaped, 0.0f, 0.0f, 0.0f);
    EXPECT_NE (engine.plateL.combIndices, plateBefore.combIndices);
    // The output is the plate's return scaled by verb; the dry input is zero.
    EXPECT_EQ (out.left, plateModel.process (0.0f) * 0.0011f);
}

TEST (Output, VerbSendLevels)
{
    // Fresh plates stay silent for their first 1116 samples, so only the dry part shows.
    struct Case
    {
        float verb, dryFactor;
    };
    for (const auto c : { Case { 1.0f, 0.5f }, Case { 0.5f, 0.75f }, Case { 0.0f, 1.0f } })
    {
        auto engine = preparedEngine (outputParams (c.verb, 1.0f, false, 1.0f));
        for (int i = 0; i < 1000; ++i)
        {
            const float x = 0.3f * std::sin (0.01f * (float) i);
            const auto out = engine.outputStage ({ x, -x }, 0.9f, 0.9f, 0.9f);
            // The dry part is x × (1 − 0.5 × verb): 0.5 at verb 1 and 1 at verb 0; each channel
            // keeps its own sign.
            ASSERT_EQ (out.left, x * (1.0f - 0.5f * c.verb)) << c.verb;
            ASSERT_EQ (out.right, -x * (1.0f - 0.5f * c.verb));
        }
        EXPECT_FLOAT_EQ (1.0f - 0.5f * c.verb, c.dryFactor);
    }

    // Afterwards the plate's return is added at full level.
    auto engine = preparedEngine (outputParams (1.0f, 1.0f, false, 1.0f));
    // A copy of the fresh left plate, fed the same impulse, models the engine's return sample for
    // sample.
    auto model = engine.plateL;
    for (int i = 0; i < 3000; ++i)
    {
        const float x = i == 0 ? 1.0f : 0.0f;
        const auto out = engine.outputStage ({ x, 0.0f }, 0.0f, 0.0f, 0.0f);
        // With verb 1, each output is half the input plus the model plate's output for the same
        // input, so the return is added unscaled.
        EXPECT_EQ (out.left, x * 0.5f + model.process (x));
    }
}

TEST (Output, GainAndClip)
{
    struct Case
    {
        float dB, in, expected;
    };
    for (const auto c :
         { Case { 0.0f, 0.5f, 0.5f }, Case { 6.0f, 0.5f, 0.5f * 1.99526f }, Case { -24.0f, 0.5f, 0.5f * 0.0630957f },
           Case { 12.0f, 1.5f, 4.0f }, Case { 12.0f, -1.5f, -4.0f }, Case { 12.0f, 1.0f, 3.98107f } })
    {
        // The gain from dB: 10^(12/20) ≈ 3.981.
        auto engine = preparedEngine (outputParams (0.0f, 1.0f, false, std::pow (10.0f, c.dB / 20.0f)));
        const auto out = engine.outputStage ({ c.in, c.in }, 0.1f, 0.1f, 0.1f);
        // At 12 dB, ±1.5 becomes ±5.97 and is cut to exactly ±4; 1.0 gives 3.981, below the limit,
        // and passes through.
        if (std::fabs (c.expected) == 4.0f)
            EXPECT_EQ (out.left, c.expected);
        else
            EXPECT_NEAR (out.left, c.expected, 1e-5f) << c.dB;
        EXPECT_EQ (out.right, out.left);
    }
}

TEST (Output, MatchRaisesQuietOutputAtMostFiveTimes)
{
    struct Case
    {
        float outScale, expectedGain;
    };
    // The gain settles near input level over output level, held between 0.2 and 5: scale 0.5 gives
    // 2, scale 0.01 would give 100 and is held at 5, scale 100 gives 0.01 and is held at 0.2, and
    // a silent output leaves 1.
    for (const auto c : { Case { 0.5f, 2.0f }, Case { 0.01f, 5.0f }, Case { 100.0f, 0.2f }, Case { 0.0f, 1.0f } })
    {
        auto engine = preparedEngine (outputParams (0.0f, 1.0f, true, 1.0f));
        float lastIn = 0.0f, lastOut = 0.0f;
        // Four seconds at 44.1 kHz let the smoothed gain settle within 2 %.
        for (int i = 0; i < 44100 * 4; ++i)
        {
            const float in = 0.02f * std::sin (0.02f * (float) i);
            const auto out = engine.outputStage ({ in * c.outScale, in * c.outScale }, in, in, in);
            lastIn = in;
            lastOut = out.left;
        }
        EXPECT_NEAR (engine.matchSmooth.value, c.expectedGain, c.expectedGain * 0.02f) << c.outScale;
        // The last output is the shaped input times the settled gain.
        EXPECT_NEAR (lastOut, lastIn * c.outScale * engine.matchSmooth.value, 1e-6f);
    }
}

TEST (Output, MatchOffHoldsUnityAndFreezesTheFollowers)
{
    auto engine = preparedEngine (outputParams (0.0f, 1.0f, true, 1.0f));
    for (int i = 0; i < 4000; ++i)
        engine.outputStage ({ 0.01f, 0.01f }, 0.1f, 0.1f, 0.1f);
    // An output at a tenth of the input level has raised the gain above 1.1 within 4000 samples.
    ASSERT_GT (engine.matchSmooth.value, 1.1f);
    const float inLevel = engine.matchInFollower.env, outLevel = engine.matchOutFollower.env;
    engine.params.match = false;
    const auto out = engine.outputStage ({ 0.01f, 0.01f }, 0.1f, 0.1f, 0.1f);
    // Switching match off returns unity at once, not by smoothing, and leaves both followers'
    // levels where they were.
    EXPECT_EQ (engine.matchSmooth.value, 1.0f);
    EXPECT_EQ (out.left, 0.01f);
    EXPECT_EQ (engine.matchInFollower.env, inLevel);
    EXPECT_EQ (engine.matchOutFollower.env, outLevel);
}
