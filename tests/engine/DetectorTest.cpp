// Pitch detector, level follower and voice gate.

#include <gtest/gtest.h>

#include <ostream>

#include "EngineTestSupport.h"

using namespace quibtest;

namespace
{
struct Analysis
{
    float estimateHz, confidence, heldHz;
    bool voiced;
};

// Feeds the input in 512-sample blocks; at 44.1 kHz every block ends with one
// analysis, whose outcome is recorded.
std::vector<Analysis> analyses (quib::Engine& engine, const std::vector<float>& input)
{
    std::vector<Analysis> result;
    std::vector<float> l (512), r (512);
    for (size_t start = 0; start + 512 <= input.size(); start += 512)
    {
        std::copy_n (input.begin() + (long) start, 512, l.begin());
        r = l;
        processBlock (engine, l.data(), r.data(), 512);
        EXPECT_EQ (engine.hopCounter, 0);
        result.push_back ({ engine.estimateHz, engine.confidence, engine.heldHz, engine.voiced });
    }
    return result;
}

quib::Engine preparedEngine (double fs = 44100.0)
{
    quib::Engine engine;
    engine.prepareToPlay (fs, 512);
    return engine;
}
} // namespace

TEST (Detector, SineOf220HzSettles)
{
    auto engine = preparedEngine();
    const auto result = analyses (engine, sine (220.0, 44100.0, 512 * 12));

    // The first window holds only zeros.
    EXPECT_EQ (result[0].confidence, 0.0f);
    EXPECT_FALSE (result[0].voiced);
    EXPECT_EQ (result[0].heldHz, 0.0f);

    // While the frame fills the estimate runs slightly sharp.
    const float filling[] = { 221.5f, 220.7f, 220.4f, 220.3f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (result[i + 1].estimateHz, filling[i], 0.05f) << "analysis " << i + 2;
        EXPECT_TRUE (result[i + 1].voiced) << "analysis " << i + 2;
        EXPECT_EQ (result[i + 1].heldHz, result[i + 1].estimateHz);
    }
    for (size_t i = 5; i < result.size(); ++i)
    {
        EXPECT_NEAR (result[i].estimateHz, 220.0f, 0.02f) << "analysis " << i + 1;
        EXPECT_GT (result[i].confidence, 0.999f);
        EXPECT_TRUE (result[i].voiced);
    }
    EXPECT_EQ (engine.estimateConfidence, engine.confidence);
}

TEST (Detector, FrequenciesAboveTheLagRangeAreFoundAnOctaveDown)
{
    auto engine = preparedEngine();
    const auto result = analyses (engine, sine (1400.0, 44100.0, 512 * 10));
    for (size_t i = 6; i < result.size(); ++i)
    {
        EXPECT_NEAR (result[i].estimateHz, 700.1f, 0.1f);
        EXPECT_GT (result[i].confidence, 0.95f);
        EXPECT_TRUE (result[i].voiced);
    }
}

TEST (Detector, FrequenciesBelowTheLagRangeAreNeverVoiced)
{
    auto engine = preparedEngine();
    for (const auto& a : analyses (engine, sine (30.0, 44100.0, 44100 * 2)))
    {
        EXPECT_EQ (a.confidence, 0.0f);
        EXPECT_FALSE (a.voiced);
    }
    EXPECT_EQ (engine.heldHz, 0.0f);
    EXPECT_EQ (engine.estimateHz, 0.0f);
}

struct HarmonicCase
{
    double fs, freq;
};

std::ostream& operator<< (std::ostream& os, const HarmonicCase& c)
{
    return os << c.freq << " Hz at " << c.fs << " Hz";
}

class DetectorTracksHarmonicTones : public ::testing::TestWithParam<HarmonicCase>
{
};

TEST_P (DetectorTracksHarmonicTones, HeldFrequencyMatches)
{
    const auto c = GetParam();
    quib::Engine engine;
    engine.prepareToPlay (c.fs, 512);
    auto input = harmonicTone (c.freq, c.fs, static_cast<int> (c.fs * 0.5));
    renderStereo (engine, input, input, 512);
    EXPECT_TRUE (engine.voiced);
    EXPECT_NEAR (engine.heldHz, c.freq, c.freq * 0.001);
    EXPECT_GT (engine.confidence, 0.9f);
}

INSTANTIATE_TEST_SUITE_P (RatesAndPitches, DetectorTracksHarmonicTones,
                          ::testing::Values (HarmonicCase { 44100.0, 98.0 }, HarmonicCase { 44100.0, 440.0 },
                                             HarmonicCase { 48000.0, 228.0 }, HarmonicCase { 96000.0, 150.0 },
                                             HarmonicCase { 192000.0, 330.0 }));

TEST (Detector, SilenceKeepsTheHeldPitchAndDropsConfidence)
{
    auto engine = preparedEngine();
    auto input = sine (220.0, 44100.0, 512 * 20);
    const size_t phraseEnd = input.size() - 100; // mid-block
    std::fill (input.begin() + (long) phraseEnd, input.end(), 0.0f);
    input.resize (input.size() + 512 * 40, 0.0f);

    const auto result = analyses (engine, input);

    // One frame plus one hop of decimated samples after the phrase's end.
    const size_t deadline = phraseEnd + 2 * (engine.windowSize + engine.maxLag + engine.hopSize);
    float lastVoicedHz = 0.0f;
    bool confidentAfterTheEnd = false;
    for (size_t i = 0; i < result.size(); ++i)
    {
        const size_t analysisSample = (i + 1) * 512;
        if (result[i].voiced)
            lastVoicedHz = result[i].estimateHz;
        EXPECT_EQ (result[i].heldHz, lastVoicedHz) << "analysis at " << analysisSample;
        if (analysisSample >= deadline)
            EXPECT_EQ (result[i].confidence, 0.0f) << "analysis at " << analysisSample;
        else if (analysisSample > phraseEnd)
            confidentAfterTheEnd = confidentAfterTheEnd || result[i].confidence > 0.5f;
    }
    EXPECT_TRUE (confidentAfterTheEnd); // the window still held the phrase for a while
    EXPECT_NEAR (engine.heldHz, 220.0f, 2.0f); // a frame ending in silence may still read slightly sharp
    EXPECT_FALSE (engine.voiced);
    EXPECT_LT (engine.gate, 1e-6f);
}

TEST (Gate, OpensOnlyWhenLoudEnoughAndVoiced)
{
    struct Case
    {
        float amplitude;
        bool open;
    };
    for (const auto c : { Case { 0.0005f, false }, Case { 0.0006f, false }, Case { 0.002f, true }, Case { 0.5f, true } })
    {
        auto engine = preparedEngine();
        const auto result = analyses (engine, sine (220.0, 44100.0, 512 * 20, c.amplitude));
        EXPECT_TRUE (result.back().voiced) << c.amplitude;
        if (c.open)
            EXPECT_GT (engine.gate, 0.99f) << c.amplitude;
        else
            EXPECT_EQ (engine.gate, 0.0f) << c.amplitude;
        EXPECT_EQ (engine.gate, engine.gateSmooth.value);
    }
}

TEST (Gate, AnalysisDecidesTheGateOfItsOwnSample)
{
    // Up to the analysis sample the gate target is 0; at that sample it turns 1.
    auto engine = preparedEngine();
    auto input = sine (220.0, 44100.0, 1024);
    std::vector<float> l (input.begin(), input.begin() + 1023), r = l;
    processBlock (engine, l.data(), r.data(), 1023);
    EXPECT_FALSE (engine.voiced);
    EXPECT_EQ (engine.gate, 0.0f);
    float one[] = { input[1023] }, oneR[] = { input[1023] };
    processBlock (engine, one, oneR, 1);
    EXPECT_TRUE (engine.voiced);
    EXPECT_EQ (engine.gate, engine.gateSmooth.coef);
}

TEST (LevelFollower, AttackAndRelease)
{
    auto engine = preparedEngine();
    std::vector<float> loud (2000, 0.8f), quiet (4000, 0.0f);
    renderStereo (engine, loud, loud, 512);
    EXPECT_NEAR (engine.levelFollower.env, 0.8f, 1e-4f);
    const int releaseSamples = static_cast<int> (0.045 * 44100.0);
    quiet.resize ((size_t) releaseSamples);
    renderStereo (engine, quiet, quiet, 512);
    EXPECT_NEAR (engine.levelFollower.env, 0.8f * std::exp (-1.0f), 0.003f);
}

class DetectorSums : public ::testing::TestWithParam<double>
{
};

TEST_P (DetectorSums, DifferenceAndNormalisationInDoublePrecision)
{
    // The kept frame, difference and normalised arrays match a plain
    // lag-by-lag computation bit for bit.
    const double fs = GetParam();
    quib::Engine engine;
    engine.prepareToPlay (fs, 512);
    auto input = voiceLike (fs, static_cast<int> (fs * 0.3));
    renderStereo (engine, input, input, 512);
    ASSERT_GT (engine.confidence, 0.0f);

    const int W = engine.windowSize, M = engine.maxLag;
    double runningSum = 0.0;
    EXPECT_EQ (engine.diff[0], 0.0f);
    EXPECT_EQ (engine.cmnd[0], 1.0f);
    for (int tau = 1; tau <= M; ++tau)
    {
        double sum = 0.0;
        for (int k = 0; k < W; ++k)
        {
            const double d = static_cast<double> (engine.frame[(size_t) k]) - engine.frame[(size_t) (k + tau)];
            sum += d * d;
        }
        ASSERT_EQ (engine.diff[(size_t) tau], static_cast<float> (sum)) << "lag " << tau;
        runningSum += engine.diff[(size_t) tau];
        const float expected = static_cast<float> (static_cast<double> (engine.diff[(size_t) tau] * static_cast<float> (tau)) / runningSum);
        ASSERT_EQ (engine.cmnd[(size_t) tau], expected) << "lag " << tau;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, DetectorSums, ::testing::Values (44100.0, 48000.0, 192000.0));

TEST (Detector, FrameHoldsTheMostRecentDecimatedSamplesOldestFirst)
{
    // Decimation: two one-pole low-passes at 0.35 on every sample, every second one kept.
    quib::Engine engine;
    engine.prepareToPlay (44100.0, 512);
    const auto input = voiceLike (44100.0, 512 * 7);
    renderStereo (engine, input, input, 512);

    std::vector<float> pushed;
    float s1 = 0.0f, s2 = 0.0f;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float mono = 0.5f * (input[i] + input[i]);
        s1 += 0.35f * (mono - s1);
        s2 += 0.35f * (s1 - s2);
        if (i % 2 == 1)
            pushed.push_back (s2);
    }
    const size_t F = engine.frame.size();
    ASSERT_GE (pushed.size(), F);
    EXPECT_TRUE (std::equal (engine.frame.begin(), engine.frame.end(), pushed.end() - (long) F));
    EXPECT_EQ (engine.ringWrite, static_cast<int> (pushed.size() % engine.ring.size()));
}
