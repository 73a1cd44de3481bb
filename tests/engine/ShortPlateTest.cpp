/*
 * Tests ShortPlate by reading its public buffers, indices and filter states directly after
 * prepare, reset and process calls. A seeded noise generator and an impulse helper drive the
 * plate. The checks cover line lengths at each rate, the delay before the first echo, what reset
 * keeps and what it clears, the steady level for constant input and how the tail decays.
 */
#include <gtest/gtest.h>

#include "engine/ShortPlate.h"

#include <array>
#include <cstdint>
#include <vector>

namespace
{
// Gathers the four comb and two all-pass line sizes in that order, so one array comparison checks
// a whole case.
std::array<int, 6> lineLengths (const quib::ShortPlate& plate)
{
    return { static_cast<int> (plate.combBuffers[0].size()),    static_cast<int> (plate.combBuffers[1].size()),
             static_cast<int> (plate.combBuffers[2].size()),    static_cast<int> (plate.combBuffers[3].size()),
             static_cast<int> (plate.allpassBuffers[0].size()), static_cast<int> (plate.allpassBuffers[1].size()) };
}

// Deterministic noise in [-1, 1).
struct Noise
{
    // A fixed seed, so every test run feeds the plate the same sequence.
    std::uint32_t state = 12345u;
    float next()
    {
        // A 32-bit linear congruential step; the multiply and add wrap modulo 2^32 because the
        // state is unsigned.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits span 0 to 16777215; dividing by 2^23 maps them to [0, 2) and the
        // subtraction to [-1, 1). A state of 0x80000000 gives 8388608 / 8388608 − 1 = 0.
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }
};

// Index of the first non-zero output after a unit impulse, and that output.
std::pair<int, float> firstEcho (quib::ShortPlate& plate, int maxCalls)
{
    // Call n = 0 feeds the impulse, so the returned index counts the calls after it; -1 means
    // nothing was heard within maxCalls.
    for (int n = 0; n < maxCalls; ++n)
    {
        const float y = plate.process (n == 0 ? 1.0f : 0.0f);
        if (y != 0.0f)
            return { n, y };
    }
    return { -1, 0.0f };
}
} // namespace

// Lengths scale with the rate and truncate: 1116 × 48000 / 44100 = 1214.7 gives 1214. With spread
// every line gets 23 more, as in 1214 + 23 = 1237.
TEST (ShortPlate, LineLengthsTruncateAndSpreadBy23)
{
    struct Case
    {
        double rate;
        bool spread;
        std::array<int, 6> lengths;
    };
    // The 150 Hz and 10 Hz rows cover lines so short that scaling leaves almost nothing and the
    // spread of 23 makes up most or all of each length.
    const Case cases[] = {
        { 44100.0, false, { 1116, 1188, 1277, 1356, 556, 441 } },
        { 44100.0, true, { 1139, 1211, 1300, 1379, 579, 464 } },
        { 48000.0, false, { 1214, 1293, 1389, 1475, 605, 480 } },
        { 48000.0, true, { 1237, 1316, 1412, 1498, 628, 503 } },
        { 96000.0, false, { 2429, 2586, 2779, 2951, 1210, 960 } },
        { 96000.0, true, { 2452, 2609, 2802, 2974, 1233, 983 } },
        { 700.0, false, { 17, 18, 20, 21, 8, 8 } }, // all-passes held at the minimum of 8
        { 150.0, true, { 26, 27, 27, 27, 24, 24 } },
        { 10.0, true, { 23, 23, 23, 23, 23, 23 } }, // spread alone keeps every line at 23
    };

    // One plate re-prepared through every case: each prepare resizes and clears.
    quib::ShortPlate plate;
    Noise noise;
    for (const auto& c : cases)
    {
        plate.prepare (c.rate, c.spread);
        EXPECT_EQ (lineLengths (plate), c.lengths) << c.rate << " Hz, spread " << c.spread;

        for (const auto& line : plate.combBuffers)
            for (const float v : line)
                ASSERT_EQ (v, 0.0f);
        for (const auto& line : plate.allpassBuffers)
            for (const float v : line)
                ASSERT_EQ (v, 0.0f);
        EXPECT_EQ (plate.combIndices, (std::array<int, 4> {}));
        EXPECT_EQ (plate.allpassIndices, (std::array<int, 2> {}));
        EXPECT_EQ (plate.combFilterStates, (std::array<float, 4> {}));
        // feedback and damping are set by every prepare, whatever the plate ran before.
        EXPECT_EQ (plate.feedback, 0.62f);
        EXPECT_EQ (plate.damping, 0.32f);

        // Running noise between cases leaves non-zero buffers and moved indices, so the next
        // prepare's clearing is really exercised.
        for (int n = 0; n < 777; ++n)
            plate.process (noise.next());
    }
}

// The index from firstEcho plus one is the call count: at 44.1 kHz without spread the echo comes
// on call 1117, one past the first comb's 1116 samples.
TEST (ShortPlate, ImpulseReachesOutputAfterFirstCombLine)
{
    // The first comb's echo of 0.25 through both all-passes: -0.125, then 0.0625.
    // Where all four combs are equally long their echoes add up to 1: 0.25 out.
    struct Case
    {
        double rate;
        bool spread;
        int firstCall;
        float value;
    };
    const Case cases[] = {
        { 44100.0, false, 1117, 0.0625f }, { 44100.0, true, 1140, 0.0625f }, { 48000.0, false, 1215, 0.0625f },
        { 700.0, false, 18, 0.0625f },     { 10.0, true, 24, 0.25f },
    };

    for (const auto& c : cases)
    {
        quib::ShortPlate plate;
        plate.prepare (c.rate, c.spread);
        // A reset right after prepare must leave the plate as prepare left it, so the echo timing
        // matches a plate that was only prepared.
        plate.reset();
        const auto [index, value] = firstEcho (plate, 5000);
        EXPECT_EQ (index + 1, c.firstCall) << c.rate << " Hz, spread " << c.spread;
        EXPECT_EQ (value, c.value);
    }
}

TEST (ShortPlate, ResetSilencesWithoutRewindingIndices)
{
    quib::ShortPlate plate;
    plate.prepare (44100.0, false);
    Noise noise;
    float energy = 0.0f;
    for (int n = 0; n < 3001; ++n)
    {
        const float y = plate.process (noise.next());
        energy += y * y;
    }
    ASSERT_GT (energy, 1.0f);

    // Copies taken after 3001 noise samples, when the write positions have moved away from zero.
    const auto combIndices = plate.combIndices;
    const auto allpassIndices = plate.allpassIndices;
    EXPECT_NE (combIndices, (std::array<int, 4> {}));

    // reset must zero the buffers and comb filter states yet keep both index arrays and the line
    // lengths.
    plate.reset();
    EXPECT_EQ (plate.combIndices, combIndices);
    EXPECT_EQ (plate.allpassIndices, allpassIndices);
    EXPECT_EQ (plate.combFilterStates, (std::array<float, 4> {}));
    EXPECT_EQ (lineLengths (plate), (std::array<int, 6> { 1116, 1188, 1277, 1356, 556, 441 }));

    // Silence stays silence; a new impulse needs a full comb line to come out.
    for (int n = 0; n < 5000; ++n)
        ASSERT_EQ (plate.process (0.0f), 0.0f) << "call " << n;
    // The 5000 silent calls moved the indices, yet the echo still comes 1116 calls after the
    // impulse, as on a fresh plate: the delay depends on line length, not on position.
    const auto [index, value] = firstEcho (plate, 5000);
    EXPECT_EQ (index, 1116);
    EXPECT_EQ (value, 0.0625f);
}

// With input 1 held, the output settles at 1 / (1 − 0.62) ≈ 2.63; 96000 samples are two seconds at
// 48 kHz, enough for both spread settings to settle.
TEST (ShortPlate, ConstantInputSettlesAtCombDcGain)
{
    for (const bool spread : { false, true })
    {
        quib::ShortPlate plate;
        plate.prepare (48000.0, spread);
        float y = 0.0f, previous = 0.0f;
        for (int n = 0; n < 96000; ++n)
        {
            previous = y;
            y = plate.process (1.0f);
        }
        EXPECT_NEAR (y, 1.0f / (1.0f - 0.62f), 1e-4f) << "spread " << spread;
        EXPECT_NEAR (y, previous, 1e-6f);
    }
}

TEST (ShortPlate, TailDecaysAndDarkens)
{
    // A burst of noise: the tail dies away, and its high band (first
    // difference) falls faster than the signal as a whole.
    quib::ShortPlate plate;
    plate.prepare (44100.0, false);
    Noise noise;
    for (int n = 0; n < 4410; ++n)
        plate.process (noise.next());

    // Sums the energy and the energy of the first difference over count silent calls, carrying the
    // plate on from where it stopped.
    auto measure = [&plate] (int count, double& total, double& highs)
    {
        total = highs = 0.0;
        float last = 0.0f;
        for (int n = 0; n < count; ++n)
        {
            const float y = plate.process (0.0f);
            total += y * y;
            highs += (y - last) * (y - last);
            last = y;
        }
    };

    double early = 0, earlyHighs = 0, late = 0, lateHighs = 0;
    // Two consecutive tenths of a second at 44.1 kHz, straight after the 0.1 s burst.
    measure (4410, early, earlyHighs);
    measure (4410, late, lateHighs);
    // The second tenth must hold under 5 % of the first tenth's energy but still be non-zero.
    EXPECT_LT (late, early * 0.05);
    EXPECT_GT (late, 0.0);
    // A lower ratio of difference energy to total energy in the later tenth means the high band
    // lost more than the signal as a whole.
    EXPECT_LT (lateHighs / late, earlyHighs / early);
}
