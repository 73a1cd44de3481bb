#include <gtest/gtest.h>

#include "engine/DspBlocks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
}

TEST (TimeCoefficient, MatchesOnePoleTimeConstant)
{
    // The listed values are rounded to 7 decimals, and 1 - expf(x) for x near 0
    // keeps about one ulp of 1 (6e-8) of absolute precision.
    struct Case
    {
        float seconds;
        double rate;
        float expected;
    };
    const Case cases[] = {
        { 0.006f, 44100.0, 0.0037722f },
        { 0.003f, 44100.0, 0.0075301f },
        { 0.15f, 44100.0, 0.0001512f },
        { 0.06f, 48000.0, static_cast<float> (1.0 - std::exp (-1.0 / (0.06 * 48000.0))) },
        { 0.001f, 8000.0, static_cast<float> (1.0 - std::exp (-1.0 / 8.0)) },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (quib::timeCoefficient (c.seconds, c.rate), c.expected, 1.2e-7f)
            << c.seconds << " s at " << c.rate << " Hz";

    // Formed in single precision: the double-precision value differs in the last bits.
    EXPECT_EQ (quib::timeCoefficient (0.15f, 44100.0), 1.0f - std::exp (-1.0f / (0.15f * 44100.0f)));
    EXPECT_NE (quib::timeCoefficient (0.15f, 44100.0), static_cast<float> (1.0 - std::exp (-1.0 / (0.15 * 44100.0))));
}

TEST (Smoother, StepFollowsOnePoleFormula)
{
    quib::Smoother s;
    s.coef = 0.25f;
    s.value = 2.0f;
    EXPECT_FLOAT_EQ (s.step (10.0f), 4.0f);
    EXPECT_FLOAT_EQ (s.value, 4.0f);
    EXPECT_FLOAT_EQ (s.step (0.0f), 3.0f);

    // After n steps the gap has shrunk by (1 - coef)^n.
    quib::Smoother g;
    g.coef = quib::timeCoefficient (0.06f, 44100.0);
    g.value = 60.0f;
    for (int n = 0; n < 2646; ++n) // 60 ms: one time constant
        g.step (69.0f);
    EXPECT_NEAR (g.value, 69.0f - 9.0f * std::exp (-1.0f), 2e-3f);
}

TEST (Smoother, SettlesExactlyOnTarget)
{
    struct Case
    {
        float from, to, seconds;
    };
    const Case cases[] = {
        { 60.0f, 69.0f, 0.06f },
        { 60.0f, 69.0f, 0.5f },
        { 69.0f, 60.0f, 0.06f },
        { 0.0f, 1.0f, 0.025f },
    };

    for (const auto& c : cases)
    {
        const float coef = quib::timeCoefficient (c.seconds, 44100.0);

        // The plain single-precision recursion stalls short of the target,
        // so settling exactly depends on the smoother's own handling.
        float plain = c.from;
        for (int n = 0; n < 44100 * 30; ++n)
            plain += coef * (c.to - plain);

        quib::Smoother s;
        s.coef = coef;
        s.value = c.from;
        const float direction = c.to > c.from ? 1.0f : -1.0f;
        int steps = 0;
        bool monotonic = true;
        bool stepsShrink = true; // no jump onto the target at the end
        float lastStep = std::abs (c.to - c.from);
        while (s.value != c.to && steps < 44100 * 30)
        {
            const float before = s.value;
            s.step (c.to);
            monotonic = monotonic && (s.value - before) * direction >= 0.0f && (c.to - s.value) * direction >= 0.0f;
            const float stepSize = std::abs (s.value - before);
            const float ulp = std::abs (std::nextafter (before, c.to) - before);
            stepsShrink = stepsShrink && stepSize <= lastStep + ulp;
            lastStep = stepSize;
            ++steps;
        }

        EXPECT_NE (plain, c.to) << "plain recursion reached " << c.to;
        EXPECT_EQ (s.value, c.to) << c.from << " -> " << c.to << " over " << c.seconds << " s";
        EXPECT_TRUE (monotonic);
        EXPECT_TRUE (stepsShrink);
        // It has not jumped early: it took at least several time constants.
        EXPECT_GT (steps, static_cast<int> (4.0f * c.seconds * 44100.0f));
        EXPECT_EQ (s.step (c.to), c.to);
    }
}

TEST (EnvelopeFollower, UsesAttackRisingAndReleaseFalling)
{
    quib::EnvelopeFollower f;
    f.attack = 0.5f;
    f.release = 0.1f;
    EXPECT_FLOAT_EQ (f.step (1.0f), 0.5f); // rising: attack
    EXPECT_FLOAT_EQ (f.step (1.0f), 0.75f);
    EXPECT_FLOAT_EQ (f.step (0.0f), 0.675f); // falling: release
    EXPECT_FLOAT_EQ (f.step (0.675f), 0.675f);
}

TEST (Svf, CoefficientsAt3200HzQ07)
{
    quib::Svf f;
    f.sampleRate = 44100.0;
    f.ic1eq = 0.3f;
    f.ic2eq = -0.2f;
    f.set (3200.0f, 0.7f);

    EXPECT_NEAR (f.a2 / f.a1, 0.231994f, 1e-6f); // g
    EXPECT_NEAR (f.a1, 0.721896f, 1e-6f);
    EXPECT_NEAR (f.a2, 0.167476f, 1e-6f);
    EXPECT_NEAR (f.a3, 0.038853f, 1e-6f);
    EXPECT_FLOAT_EQ (f.k, 1.0f / 0.7f);
    EXPECT_EQ (f.ic1eq, 0.3f); // set leaves the states alone
    EXPECT_EQ (f.ic2eq, -0.2f);

    f.resetState();
    EXPECT_EQ (f.ic1eq, 0.0f);
    EXPECT_EQ (f.ic2eq, 0.0f);
    EXPECT_NEAR (f.a1, 0.721896f, 1e-6f);
}

TEST (Svf, ResponseOfGeneratedSignals)
{
    // Steady-state peak amplitude of each output for a unit sine, against the
    // prewarped analogue prototype: with W = tan(pi f / fs) / tan(pi fc / fs)
    // and D = |1 - W^2 + j k W|, low = 1/D, band = W/D, high = W^2/D.
    const double fs = 44100.0, fc = 3200.0, q = 0.7;
    for (const double hz : { 50.0, 1000.0, 3200.0, 8000.0, 18000.0 })
    {
        quib::Svf f;
        f.sampleRate = fs;
        f.set (static_cast<float> (fc), static_cast<float> (q));
        float low = 0, band = 0, high = 0;
        for (int n = 0; n < 88200; ++n)
        {
            const auto out = f.tick (static_cast<float> (std::sin (2.0 * pi * hz * n / fs)));
            if (n >= 44100)
            {
                low = std::max (low, std::abs (out.low));
                band = std::max (band, std::abs (out.band));
                high = std::max (high, std::abs (out.high));
            }
        }

        const double w = std::tan (pi * hz / fs) / std::tan (pi * fc / fs);
        const double d = std::hypot (1.0 - w * w, w / q);
        EXPECT_NEAR (low, 1.0 / d, 2e-3) << hz << " Hz";
        EXPECT_NEAR (band, w / d, 2e-3) << hz << " Hz";
        EXPECT_NEAR (high, w * w / d, 2e-3) << hz << " Hz";
    }
}

TEST (Blep, BranchesAndZeroBetween)
{
    struct Case
    {
        float t, dt, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.1f, -1.0f }, // just after the step: x = 0
        { 0.05f, 0.1f, -0.25f }, // x = 0.5: 1 - 0.25 - 1
        { 0.95f, 0.1f, 0.25f }, // just before the step: x = -0.5
        { 0.99f, 0.1f, 0.81f }, // x = -0.1: 0.01 - 0.2 + 1
        { 0.1f, 0.1f, 0.0f }, // t = dt: outside both branches
        { 0.5f, 0.1f, 0.0f },    { 0.9f, 0.1f, 0.0f }, // t = 1 - dt: outside both branches
    };

    for (const auto& c : cases)
        EXPECT_NEAR (quib::blep (c.t, c.dt), c.expected, 1e-5f) << "t " << c.t << " dt " << c.dt;
}

TEST (BlepOscillator, ValueFromPhaseBeforeAdvancing)
{
    struct Case
    {
        bool square;
        float phase, increment, value, nextPhase;
    };
    const Case cases[] = {
        { false, 0.5f, 0.01f, 0.0f, 0.51f },      { false, 0.25f, 0.01f, -0.5f, 0.26f },
        { false, 0.995f, 0.01f, 0.74f, 0.005f }, // 0.99 - blep 0.25, phase wraps
        { false, 0.0f, 0.01f, 0.0f, 0.01f }, // -1 - blep(-1)
        { true, 0.25f, 0.01f, 1.0f, 0.26f },      { true, 0.75f, 0.01f, -1.0f, 0.76f },
        { true, 0.495f, 0.01f, 0.75f, 0.505f }, // 1 - blep(0.995) = 1 - 0.25
        { true, 0.0f, 0.01f, 0.0f, 0.01f }, // 1 + blep(0) = 1 - 1
        { true, 0.999f, 0.002f, -0.75f, 0.001f }, // -1 + blep 0.25, wraps once
    };

    for (const auto& c : cases)
    {
        quib::BlepOscillator o;
        o.phase = c.phase;
        o.increment = c.increment;
        const float value = c.square ? o.square() : o.saw();
        EXPECT_NEAR (value, c.value, 1e-4f) << (c.square ? "square" : "saw") << " at " << c.phase;
        EXPECT_NEAR (o.phase, c.nextPhase, 1e-6f);
        EXPECT_GE (o.phase, 0.0f);
        EXPECT_LT (o.phase, 1.0f);
    }
}

TEST (BlepOscillator, GeneratedWaveformsHaveTheirPeriodAndShape)
{
    // 1 kHz at 44.1 kHz for one second: 1000 wraps, zero mean, bounded values,
    // and the square spends half of each cycle on each level.
    for (const bool square : { false, true })
    {
        quib::BlepOscillator o;
        o.increment = static_cast<float> (1000.0 / o.sampleRate);
        int wraps = 0;
        double sum = 0.0;
        int high = 0;
        float peak = 0.0f;
        for (int n = 0; n < 44100; ++n)
        {
            const float before = o.phase;
            const float v = square ? o.square() : o.saw();
            wraps += o.phase < before ? 1 : 0;
            sum += v;
            high += v > 0.0f ? 1 : 0;
            peak = std::max (peak, std::abs (v));
        }
        EXPECT_NEAR (wraps, 1000, 1) << (square ? "square" : "saw");
        EXPECT_NEAR (sum / 44100.0, 0.0, 2e-3);
        EXPECT_LE (peak, 1.0f + 1e-5f);
        EXPECT_GT (peak, 0.9f);
        if (square)
        {
            EXPECT_NEAR (high / 44100.0, 0.5, 0.01);
        }
    }
}
