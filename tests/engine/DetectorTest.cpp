// Pitch detector, level follower and voice gate.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>

#include "EngineTestSupport.h"

using namespace quibtest;

namespace
{
struct Analysis
{
    size_t sample; // input samples consumed when the analysis ran
    float estimateHz, confidence, heldHz;
    bool voiced;
};

// Feeds the input sample by sample and records every analysis's outcome.
std::vector<Analysis> analyses (quib::PitchDetector& detector, const std::vector<float>& input)
{
    std::vector<Analysis> result;
    for (size_t i = 0; i < input.size(); ++i)
        if (detector.process (input[i]))
            result.push_back (
                { i + 1, detector.estimateHz(), detector.confidence(), detector.heldHz(), detector.isVoiced() });
    return result;
}

quib::PitchDetector preparedDetector (double fs = 44100.0)
{
    quib::PitchDetector detector;
    detector.prepare (fs);
    return detector;
}

quib::Engine preparedEngine (double fs = 44100.0)
{
    quib::Engine engine;
    engine.prepareToPlay (fs);
    return engine;
}
} // namespace

struct DetectorSizing
{
    double fs;
    int maxLag, minLag;
};

std::ostream& operator<< (std::ostream& os, const DetectorSizing& c)
{
    return os << c.fs << " Hz";
}

class DetectorLagRange : public ::testing::TestWithParam<DetectorSizing>
{
};

TEST_P (DetectorLagRange, FollowsTheHostRate)
{
    const auto c = GetParam();
    const auto detector = preparedDetector (c.fs);
    EXPECT_EQ (detector.maxLag(), c.maxLag);
    EXPECT_EQ (detector.minLag(), c.minLag);
    EXPECT_DOUBLE_EQ (detector.detectorRate(), 0.5 * c.fs);
    EXPECT_EQ (detector.windowSize(), 1024);
    EXPECT_EQ (detector.hopSize(), 256);
}

INSTANTIATE_TEST_SUITE_P (Rates, DetectorLagRange,
                          ::testing::Values (DetectorSizing { 44100.0, 401, 18 }, DetectorSizing { 48000.0, 437, 20 },
                                             DetectorSizing { 192000.0, 1024, 80 }, DetectorSizing { 4000.0, 37, 2 }));

TEST (Detector, AnalysesEvery512InputSamples)
{
    auto detector = preparedDetector();
    const auto result = analyses (detector, sine (220.0, 44100.0, 512 * 6 + 100));
    ASSERT_EQ (result.size(), 6u);
    for (size_t i = 0; i < result.size(); ++i)
        EXPECT_EQ (result[i].sample, 512 * (i + 1));
}

TEST (Detector, SineOf220HzSettles)
{
    auto detector = preparedDetector();
    const auto result = analyses (detector, sine (220.0, 44100.0, 512 * 12));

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
}

TEST (Detector, FrequenciesAboveTheLagRangeAreFoundAnOctaveDown)
{
    auto detector = preparedDetector();
    const auto result = analyses (detector, sine (1400.0, 44100.0, 512 * 10));
    for (size_t i = 6; i < result.size(); ++i)
    {
        EXPECT_NEAR (result[i].estimateHz, 700.1f, 0.1f);
        EXPECT_GT (result[i].confidence, 0.95f);
        EXPECT_TRUE (result[i].voiced);
    }
}

TEST (Detector, FrequenciesBelowTheLagRangeAreNeverVoiced)
{
    auto detector = preparedDetector();
    for (const auto& a : analyses (detector, sine (30.0, 44100.0, 44100 * 2)))
    {
        EXPECT_EQ (a.confidence, 0.0f);
        EXPECT_FALSE (a.voiced);
    }
    EXPECT_EQ (detector.heldHz(), 0.0f);
    EXPECT_EQ (detector.estimateHz(), 0.0f);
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
    auto detector = preparedDetector (c.fs);
    analyses (detector, harmonicTone (c.freq, c.fs, static_cast<int> (c.fs * 0.5)));
    EXPECT_TRUE (detector.isVoiced());
    EXPECT_NEAR (detector.heldHz(), c.freq, c.freq * 0.001);
    EXPECT_GT (detector.confidence(), 0.9f);
}

INSTANTIATE_TEST_SUITE_P (RatesAndPitches, DetectorTracksHarmonicTones,
                          ::testing::Values (HarmonicCase { 44100.0, 98.0 }, HarmonicCase { 44100.0, 440.0 },
                                             HarmonicCase { 48000.0, 228.0 }, HarmonicCase { 96000.0, 150.0 },
                                             HarmonicCase { 192000.0, 330.0 }));

TEST (Detector, SilenceKeepsTheHeldPitchAndDropsConfidence)
{
    auto detector = preparedDetector();
    auto input = sine (220.0, 44100.0, 512 * 20);
    const size_t phraseEnd = input.size() - 100; // between two analyses
    std::fill (input.begin() + (long) phraseEnd, input.end(), 0.0f);
    input.resize (input.size() + 512 * 40, 0.0f);

    const auto result = analyses (detector, input);

    // One frame plus one hop of decimated samples after the phrase's end.
    const auto deadline =
        phraseEnd + 2 * static_cast<size_t> (detector.windowSize() + detector.maxLag() + detector.hopSize());
    float lastVoicedHz = 0.0f;
    bool confidentAfterTheEnd = false;
    for (size_t i = 0; i < result.size(); ++i)
    {
        const size_t analysisSample = result[i].sample;
        if (result[i].voiced)
            lastVoicedHz = result[i].estimateHz;
        EXPECT_EQ (result[i].heldHz, lastVoicedHz) << "analysis at " << analysisSample;
        if (analysisSample >= deadline)
            EXPECT_EQ (result[i].confidence, 0.0f) << "analysis at " << analysisSample;
        else if (analysisSample > phraseEnd)
            confidentAfterTheEnd = confidentAfterTheEnd || result[i].confidence > 0.5f;
    }
    EXPECT_TRUE (confidentAfterTheEnd); // the window still held the phrase for a while
    EXPECT_NEAR (detector.heldHz(), 220.0f, 2.0f); // a frame ending in silence may still read slightly sharp
    EXPECT_FALSE (detector.isVoiced());

    // The engine's gate closes with it.
    auto engine = preparedEngine();
    renderStereo (engine, input, input, 512);
    EXPECT_LT (engine.gate, 1e-6f);
    EXPECT_EQ (engine.detector.heldHz(), detector.heldHz());
}

TEST (Gate, OpensOnlyWhenLoudEnoughAndVoiced)
{
    struct Case
    {
        float amplitude;
        bool open;
    };
    for (const auto c :
         { Case { 0.0005f, false }, Case { 0.0006f, false }, Case { 0.002f, true }, Case { 0.5f, true } })
    {
        auto engine = preparedEngine();
        const auto input = sine (220.0, 44100.0, 512 * 20, c.amplitude);
        renderStereo (engine, input, input, 512);
        EXPECT_TRUE (engine.detector.isVoiced()) << c.amplitude;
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
    EXPECT_FALSE (engine.detector.isVoiced());
    EXPECT_EQ (engine.gate, 0.0f);
    float one[] = { input[1023] }, oneR[] = { input[1023] };
    processBlock (engine, one, oneR, 1);
    EXPECT_TRUE (engine.detector.isVoiced());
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

struct SumsCase
{
    double fs;
    quib::lagsums::Path path;
};

std::ostream& operator<< (std::ostream& os, const SumsCase& c)
{
    static const char* const names[] = { "portable", "avx2", "avx512" };
    return os << c.fs << " Hz, " << names[static_cast<int> (c.path)];
}

class DetectorSums : public ::testing::TestWithParam<SumsCase>
{
};

TEST_P (DetectorSums, DifferenceAndNormalisationInDoublePrecision)
{
    // Every analysed frame's difference and normalised arrays match a plain
    // lag-by-lag computation over that frame bit for bit: the first frames,
    // which still hold the fresh ring's zeros, as well as later ones, on every
    // instruction-set path this machine has.
    const auto [fs, path] = GetParam();
    if (! quib::lagsums::isSupported (path))
        GTEST_SKIP() << "this CPU lacks the path";
    auto detector = preparedDetector (fs);
    detector.useLagSumsPath (path);

    // A voice that starts within the first hop, so the first frames are mostly zeros.
    auto input = quibsignal::voiceSignal (fs, static_cast<int> (fs * 0.25));
    input.insert (input.begin(), 300, 0.0f);

    int analysed = 0, checked = 0, firstChecked = 0;
    for (const float x : input)
    {
        if (! detector.process (x))
            continue;
        ++analysed;
        const auto& frame = detector.lastFrame();
        const int W = detector.windowSize(), M = detector.maxLag();
        double energy = 0.0;
        for (int k = 0; k < W; ++k)
            energy += static_cast<double> (frame[(size_t) k]) * static_cast<double> (frame[(size_t) k]);
        if (energy < 1e-7)
            continue; // silent frames are not analysed

        const auto& diff = detector.lastDifference();
        const auto& cmnd = detector.lastNormalised();
        ASSERT_EQ (diff[0], 0.0f);
        ASSERT_EQ (cmnd[0], 1.0f);
        double runningSum = 0.0;
        for (int tau = 1; tau <= M; ++tau)
        {
            double sum = 0.0;
            for (int k = 0; k < W; ++k)
            {
                const double d = static_cast<double> (frame[(size_t) k]) - frame[(size_t) (k + tau)];
                sum += d * d;
            }
            ASSERT_EQ (diff[(size_t) tau], static_cast<float> (sum)) << "analysis " << checked << ", lag " << tau;
            runningSum += diff[(size_t) tau];
            const float expected =
                static_cast<float> (static_cast<double> (diff[(size_t) tau] * static_cast<float> (tau)) / runningSum);
            ASSERT_EQ (cmnd[(size_t) tau], expected) << "analysis " << checked << ", lag " << tau;
        }
        if (checked++ == 0)
            firstChecked = analysed;
    }
    EXPECT_GE (checked, analysed - 4);
    // The first checked frame still began in the fresh ring.
    EXPECT_LT (firstChecked * detector.hopSize(), detector.windowSize() + detector.maxLag());
    EXPECT_GT (detector.confidence(), 0.5f);
}

INSTANTIATE_TEST_SUITE_P (RatesAndPaths, DetectorSums,
                          ::testing::Values (SumsCase { 44100.0, quib::lagsums::Path::portable },
                                             SumsCase { 48000.0, quib::lagsums::Path::avx2 },
                                             SumsCase { 96000.0, quib::lagsums::Path::avx512 },
                                             SumsCase { 192000.0, quib::lagsums::Path::portable },
                                             SumsCase { 192000.0, quib::lagsums::Path::avx2 },
                                             SumsCase { 192000.0, quib::lagsums::Path::avx512 }));

struct SumsShape
{
    int window, maxLag, hop;
};

TEST (DifferenceSums, EqualDirectSumsForAnyShape)
{
    // The streamed sums of every frame equal a direct sum over that frame
    // (samples before the first one are zeros), bit for bit, on every path:
    // the detector's own shape, and shapes where fewer or more frames share a
    // lag, the lag range is wider than the window, or a hop is one batch.
    const SumsShape shapes[] = { { 1024, 401, 256 }, { 64, 40, 32 }, { 48, 100, 16 },
                                 { 256, 1000, 64 },  { 40, 8, 16 },  { 512, 300, 32 } };
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (const auto path : { quib::lagsums::Path::portable, quib::lagsums::Path::avx2, quib::lagsums::Path::avx512 })
    {
        if (! quib::lagsums::isSupported (path))
            continue;
        for (const auto& shape : shapes)
        {
            const int W = shape.window, M = shape.maxLag, F = W + M;
            quib::DifferenceSums sums;
            sums.usePath (path);
            sums.prepare (W, M, shape.hop);

            std::vector<float> pushed;
            const int total = 3 * F + 5 * shape.hop;
            for (int i = 0; i < total; ++i)
            {
                pushed.push_back (i < shape.hop / 2 ? 0.0f : noise (random));
                sums.push (pushed.back());
                if ((i + 1) % shape.hop != 0)
                    continue;
                const double* streamed = sums.completeFrame();
                const int start = i + 1 - F;
                auto x = [&] (int k)
                { return start + k < 0 ? 0.0 : static_cast<double> (pushed[(size_t) (start + k)]); };
                for (int tau = 1; tau <= M; ++tau)
                {
                    double direct = 0.0;
                    for (int k = 0; k < W; ++k)
                    {
                        const double d = x (k) - x (k + tau);
                        direct += d * d;
                    }
                    ASSERT_EQ (streamed[tau], direct) << "path " << static_cast<int> (path) << ", shape " << W << "/"
                                                      << M << "/" << shape.hop << ", sample " << i << ", lag " << tau;
                }
            }
        }
    }
}

TEST (LagSums, EveryPathSumsLikePlainLoops)
{
    // Random sums and samples with full 53-bit mantissas (so that a fused
    // multiply-add would round differently), every length up to a few vector
    // widths and every misalignment: each path's kernels (one sample, a batch
    // of samples, a batch shared by several frames) equal a plain loop that
    // adds one sample's terms at a time, bit for bit, and touch nothing
    // outside their range.
    std::mt19937_64 random (12345);
    std::uniform_real_distribution<double> uniform (-0.5, 0.5);
    std::vector<double> sums0 (120), past (120);
    for (auto& v : sums0)
        v = std::fabs (uniform (random)) * 10.0;
    for (auto& v : past)
        v = uniform (random);

    auto plain =
        [] (std::vector<double>& sums, int offset, const double* pastAt, const double* xs, int samples, int count)
    {
        for (int b = 0; b < samples; ++b)
            for (int i = 0; i < count; ++i)
            {
                const double d = pastAt[i - b] - xs[b];
                sums[(size_t) (offset + i)] += d * d;
            }
    };

    for (const auto path : { quib::lagsums::Path::portable, quib::lagsums::Path::avx2, quib::lagsums::Path::avx512 })
    {
        if (! quib::lagsums::isSupported (path))
            continue;
        const auto kernels = quib::lagsums::kernelsFor (path);
        for (int offset = 0; offset < 8; ++offset)
            for (int count = 0; count <= 70; ++count)
                for (const int samples : { 1, 3, 16 })
                {
                    double xs[16];
                    for (auto& x : xs)
                        x = uniform (random);
                    const double* pastAt = past.data() + 20 + offset; // room for samples − 1 steps back

                    auto expected = sums0, one = sums0, batch = sums0;
                    plain (expected, offset, pastAt, xs, samples, count);
                    for (int b = 0; b < samples; ++b)
                        kernels.one (one.data() + offset, pastAt - b, xs[b], count);
                    kernels.batch (batch.data() + offset, pastAt, xs, samples, count);

                    // The shared kernel on four frames' copies, up to a chunk of lags.
                    if (count <= quib::lagsums::kChunk)
                    {
                        std::vector<std::vector<double>> frames (quib::lagsums::kSharedFrames, sums0);
                        double* pointers[quib::lagsums::kSharedFrames];
                        for (size_t f = 0; f < frames.size(); ++f)
                            pointers[f] = frames[f].data() + offset;
                        kernels.shared (pointers, pastAt, xs, samples, count);
                        for (const auto& frame : frames)
                            ASSERT_EQ (std::memcmp (expected.data(), frame.data(), expected.size() * sizeof (double)),
                                       0)
                                << "shared: path " << static_cast<int> (path) << ", offset " << offset << ", count "
                                << count << ", samples " << samples;
                    }
                    ASSERT_EQ (std::memcmp (expected.data(), one.data(), expected.size() * sizeof (double)), 0)
                        << "one sample at a time: path " << static_cast<int> (path) << ", offset " << offset
                        << ", count " << count;
                    ASSERT_EQ (std::memcmp (expected.data(), batch.data(), expected.size() * sizeof (double)), 0)
                        << "batch: path " << static_cast<int> (path) << ", offset " << offset << ", count " << count
                        << ", samples " << samples;
                }
    }
}

TEST (Detector, FrameHoldsTheMostRecentDecimatedSamplesOldestFirst)
{
    // Decimation: two one-pole low-passes at 0.35 on every sample, every second one kept.
    auto detector = preparedDetector();
    const auto input = quibsignal::voiceSignal (44100.0, 512 * 7);
    analyses (detector, input);

    std::vector<float> pushed;
    float s1 = 0.0f, s2 = 0.0f;
    for (size_t i = 0; i < input.size(); ++i)
    {
        s1 += 0.35f * (input[i] - s1);
        s2 += 0.35f * (s1 - s2);
        if (i % 2 == 1)
            pushed.push_back (s2);
    }
    const auto& frame = detector.lastFrame();
    ASSERT_GE (pushed.size(), frame.size());
    EXPECT_TRUE (std::equal (frame.begin(), frame.end(), pushed.end() - (long) frame.size()));
}

TEST (Detector, ReprepareAnalysesLikeAFreshDetector)
{
    // Only the held pitch and the last confidence survive a re-prepare.
    quib::PitchDetector used, fresh;
    used.prepare (44100.0);
    analyses (used, quibsignal::voiceSignal (44100.0, 44101)); // odd: mid-decimation
    ASSERT_GT (used.heldHz(), 0.0f);
    const float held = used.heldHz();

    used.prepare (48000.0);
    fresh.prepare (48000.0);
    EXPECT_EQ (used.heldHz(), held);
    const auto input = quibsignal::voiceSignal (48000.0, 24000);
    const auto expected = analyses (fresh, input);
    const auto actual = analyses (used, input);
    ASSERT_EQ (actual.size(), expected.size());
    ASSERT_TRUE (std::any_of (expected.begin(), expected.end(), [] (const Analysis& a) { return a.voiced; }));
    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_EQ (actual[i].sample, expected[i].sample);
        EXPECT_EQ (actual[i].estimateHz, expected[i].estimateHz) << "analysis " << i;
        EXPECT_EQ (actual[i].confidence, expected[i].confidence) << "analysis " << i;
        EXPECT_EQ (actual[i].voiced, expected[i].voiced) << "analysis " << i;
    }
}
