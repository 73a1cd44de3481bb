#include <gtest/gtest.h>

#include "engine/PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Deterministic noise in [-1, 1).
std::vector<float> noise (int count, std::uint32_t seed = 987654321u)
{
    std::vector<float> x (static_cast<size_t> (count));
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
    }
    return x;
}

// x at fractional time t (linear interpolation), silence before the start.
double delayedSample (const std::vector<float>& x, double t)
{
    const double i = std::floor (t);
    const double f = t - i;
    auto at = [&x] (double k) { return k < 0 ? 0.0 : static_cast<double> (x[static_cast<size_t> (k)]); };
    return at (i) * (1.0 - f) + f * at (i + 1.0);
}

// Mean frequency from the interpolated upward zero crossings of y.
double zeroCrossingHz (const std::vector<float>& y, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t n = 1; n < y.size(); ++n)
    {
        if (y[n - 1] < 0.0f && y[n] >= 0.0f)
        {
            const double t = static_cast<double> (n - 1) + y[n - 1] / (static_cast<double> (y[n - 1]) - y[n]);
            if (count == 0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * sampleRate / (last - first) : 0.0;
}

quib::PitchShifter shifterAt (double sampleRate)
{
    quib::PitchShifter s;
    s.setSampleRate (sampleRate);
    return s;
}
} // namespace

TEST (PitchShifter, SizedFromTheSampleRate)
{
    struct Case
    {
        double rate;
        float windowLength;
        int bufferSize;
    };
    const Case cases[] = {
        { 44100.0, 1146.6f, 2302 },
        { 8000.0, 256.0f, 520 }, // held at the 256-sample minimum
        { 48000.0, 1248.0f, 2504 },
        { 192000.0, 4992.0f, 9992 },
    };

    quib::PitchShifter s;
    EXPECT_EQ (s.windowLength, 1024.0f);
    EXPECT_EQ (s.bufferSize, 4096);
    EXPECT_TRUE (s.buffer.empty());

    for (const auto& c : cases)
    {
        s.setSampleRate (c.rate);
        EXPECT_EQ (s.windowLength, c.windowLength) << c.rate;
        EXPECT_EQ (s.bufferSize, c.bufferSize) << c.rate;
        ASSERT_EQ (s.buffer.size(), static_cast<size_t> (c.bufferSize));
        EXPECT_TRUE (std::all_of (s.buffer.begin(), s.buffer.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_EQ (s.writePos, 0);
        EXPECT_EQ (s.readOffset, 0.0f);

        for (int n = 0; n < 1000; ++n)
            s.process (0.5f, 1.5f, 1.0f);
        EXPECT_NE (s.readOffset, 0.0f);
    }
}

TEST (PitchShifter, PlainDelayOfHalfAWindow)
{
    // Cases whose output is the input delayed by L/2, linearly interpolated:
    // no wet share, a negative amount, an amount under the 0.0001 threshold
    // (which also clears a stale offset) and a ratio of 1 at any amount.
    struct Case
    {
        double rate;
        float amount, ratio, initialOffset;
    };
    const Case cases[] = {
        { 44100.0, 0.0f, 1.5f, 0.0f }, { 44100.0, -1.0f, 0.7f, 0.0f }, { 44100.0, 0.00005f, 2.0f, 100.0f },
        { 44100.0, 0.3f, 1.0f, 0.0f }, { 44100.0, 1.0f, 1.0f, 0.0f },  { 8000.0, 0.0f, 3.0f, 0.0f },
        { 8000.0, 1.0f, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto s = shifterAt (c.rate);
        s.readOffset = c.initialOffset;
        const double delay = 0.5 * s.windowLength; // 573.3 at 44.1 kHz, 128 at 8 kHz
        const auto x = noise (3 * s.bufferSize + 17);

        double worst = 0.0;
        bool offsetHeld = true;
        for (size_t n = 0; n < x.size(); ++n)
        {
            const float y = s.process (x[n], c.ratio, c.amount);
            worst = std::max (worst, std::abs (y - delayedSample (x, static_cast<double> (n) - delay)));
            offsetHeld = offsetHeld && s.readOffset == 0.0f;
        }
        // Positions wrapped past the line's end carry float rounding of ~1e-4 sample.
        EXPECT_LT (worst, 3e-4) << c.rate << " Hz, amount " << c.amount << ", ratio " << c.ratio;
        EXPECT_TRUE (offsetHeld);
    }
}

TEST (PitchShifter, ShiftsASineBySemitones)
{
    // A steady 220 Hz sine; the pitch is measured after the line has filled.
    // The cross-fades between the two taps add a small phase step per half
    // sweep, so the mean pitch sits within about 0.7 Hz of the exact product.
    struct Case
    {
        float ratio;
        double expectedHz;
    };
    const Case cases[] = {
        { std::pow (2.0f, 1.0f / 12.0f), 220.0 * std::pow (2.0, 1.0 / 12.0) }, // 233.08
        { std::pow (2.0f, -1.0f / 12.0f), 220.0 * std::pow (2.0, -1.0 / 12.0) }, // 207.65
    };

    const double fs = 44100.0;
    for (const auto& c : cases)
    {
        auto s = shifterAt (fs);
        std::vector<float> out;
        bool offsetInWindow = true;
        for (int n = 0; n < 2 * s.bufferSize + 2 * 44100; ++n)
        {
            const float y = s.process (static_cast<float> (std::sin (2.0 * pi * 220.0 * n / fs)), c.ratio, 1.0f);
            if (n >= 2 * s.bufferSize)
                out.push_back (y);
            offsetInWindow = offsetInWindow && s.readOffset >= 0.0f && s.readOffset < s.windowLength;
        }

        const double hz = zeroCrossingHz (out, fs);
        EXPECT_NEAR (hz, c.expectedHz, 1.0) << "ratio " << c.ratio;
        EXPECT_TRUE (offsetInWindow);
    }
}

TEST (PitchShifter, RatioAndAmountAreLimited)
{
    // Two shifters fed the same noise: outputs identical exactly when the
    // second pair of arguments is the limited form of the first.
    struct Case
    {
        float ratioA, amountA, ratioB, amountB;
        bool same;
    };
    const Case cases[] = {
        { 10.0f, 1.0f, 4.0f, 1.0f, true },   { 0.1f, 1.0f, 0.25f, 1.0f, true }, { 1.3f, 3.0f, 1.3f, 1.0f, true },
        { 1.3f, -1.0f, 1.3f, 0.0f, true },   { 4.0f, 1.0f, 3.9f, 1.0f, false }, // in range: no clamping
        { 0.25f, 1.0f, 0.26f, 1.0f, false }, { 1.3f, 1.0f, 1.3f, 0.9f, false },
    };

    const auto x = noise (3 * 2302);
    for (const auto& c : cases)
    {
        auto a = shifterAt (44100.0);
        auto b = shifterAt (44100.0);
        bool identical = true;
        for (const float v : x)
            identical = (a.process (v, c.ratioA, c.amountA) == b.process (v, c.ratioB, c.amountB)) && identical;
        identical = identical && a.readOffset == b.readOffset;
        EXPECT_EQ (identical, c.same) << c.ratioA << "/" << c.amountA << " vs " << c.ratioB << "/" << c.amountB;
    }
}

TEST (PitchShifter, WrapPositionStaysInsideTheLine)
{
    struct Case
    {
        float position;
        int size;
        float expected;
    };
    const Case cases[] = {
        { -1e-5f, 2302, 0.0f }, // -1e-5 + 2302 rounds to 2302: the line's start
        { -573.3f, 2302, 2302.0f - 573.3f },
        { -0.5f, 520, 519.5f },
        { -520.0f, 520, 0.0f },
        { 0.0f, 2302, 0.0f },
        { 2301.5f, 2302, 2301.5f },
    };

    for (const auto& c : cases)
    {
        const float p = quib::PitchShifter::wrapPosition (c.position, c.size);
        EXPECT_EQ (p, c.expected) << c.position;
        EXPECT_GE (p, 0.0f);
        EXPECT_LT (p, static_cast<float> (c.size));
    }
}

TEST (PitchShifter, CornerPositionsReadInsideTheLine)
{
    auto s = shifterAt (44100.0);
    const int n = s.bufferSize;
    ASSERT_EQ (s.buffer.size(), static_cast<size_t> (n)); // any read past the end is off the vector
    for (int i = 0; i < n; ++i)
        s.buffer[static_cast<size_t> (i)] = 0.001f * static_cast<float> (i % 500);

    // Tap A at w - d = -1e-5 with w = 0: the plain wrap would land on index N.
    s.writePos = 0;
    s.readOffset = 1e-5f;
    ASSERT_EQ ((0.0f - s.readOffset) + static_cast<float> (n), static_cast<float> (n));
    const float y = s.process (0.25f, 1.0f, 1.0f);

    // Tap A sits at the window's edge (gain 0); tap B at full gain reads the
    // line half a window back, as the direct path does.
    const float p = static_cast<float> (n) - 0.5f * s.windowLength - s.readOffset;
    const int i = static_cast<int> (p);
    const float f = p - static_cast<float> (i);
    const float expected = s.buffer[static_cast<size_t> (i)] * (1.0f - f) + f * s.buffer[static_cast<size_t> (i + 1)];
    EXPECT_NEAR (y, expected, 1e-5f);
    EXPECT_EQ (s.readOffset, 1e-5f);
    EXPECT_EQ (s.writePos, 1);

    // A delay stepping a hair below 0: plain wrapping would leave exactly L.
    s.readOffset = 0.0f;
    const float ratio = 1.00001f;
    ASSERT_EQ ((0.0f + (1.0f - ratio)) + s.windowLength, s.windowLength);
    for (int k = 0; k < 3 * n; ++k)
    {
        s.process (0.1f, ratio, 1.0f);
        ASSERT_GE (s.readOffset, 0.0f) << "call " << k;
        ASSERT_LT (s.readOffset, s.windowLength) << "call " << k;
    }
}

TEST (PitchShifter, StaysBoundedUnderChangingRatios)
{
    // Convex taps and windows summing to 1: a bounded input gives a bounded
    // output, and the offset never leaves [0, L), whatever the ratio does.
    for (const double rate : { 8000.0, 44100.0, 96000.0 })
    {
        auto s = shifterAt (rate);
        const auto x = noise (40000, 42u);
        const float ratios[] = { 4.0f, 0.25f, 1.0f, 2.7f, 0.51f, 10.0f, 0.01f, 1.0001f, 0.9999f };
        float peak = 0.0f;
        bool inWindow = true;
        for (size_t n = 0; n < x.size(); ++n)
        {
            const float ratio = ratios[(n / 997) % std::size (ratios)];
            const float amount = static_cast<float> ((n / 1500) % 5) * 0.25f;
            peak = std::max (peak, std::abs (s.process (x[n], ratio, amount)));
            inWindow = inWindow && s.readOffset >= 0.0f && s.readOffset < s.windowLength;
        }
        EXPECT_LE (peak, 1.0001f) << rate;
        EXPECT_GT (peak, 0.5f) << rate;
        EXPECT_TRUE (inWindow) << rate;
    }
}
