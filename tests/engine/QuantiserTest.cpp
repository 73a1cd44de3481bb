// Scale masks, note snapping, glide, correction amount and ratio.

#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "EngineTestSupport.h"

using namespace quibtest;

//==============================================================================
// Scale masks

TEST (ScaleMask, FixedScales)
{
    const std::uint16_t expected[] = { 0x4A9, 0x5AD, 0x9AD, 0xAB5, 0x4E9, 0x6AD, 0x5AB, 0xFFF };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (quib::scaleMaskFor (i, 0), expected[i]) << i;
        EXPECT_EQ (quib::scaleMaskFor (i, 0x081), expected[i]) << "custom degrees only matter for index 8";
    }
}

TEST (ScaleMask, Custom)
{
    EXPECT_EQ (quib::scaleMaskFor (8, 0x081), 0x081);
    EXPECT_EQ (quib::scaleMaskFor (8, 0x001), 0x001);
    EXPECT_EQ (quib::scaleMaskFor (8, 0), 0xFFF); // nothing selected: chromatic
    EXPECT_EQ (quib::scaleMaskFor (8, 0xF000), 0xFFF); // bits above the twelve degrees do not count
}

//==============================================================================
// Snapping

struct SnapCase
{
    float note;
    int key;
    std::uint16_t mask;
    int expected;
};

std::ostream& operator<< (std::ostream& os, const SnapCase& c)
{
    return os << c.note << " key " << c.key << " mask 0x" << std::hex << c.mask << std::dec << " -> " << c.expected;
}

class Snap : public ::testing::TestWithParam<SnapCase>
{
};

TEST_P (Snap, NearestScaleNote)
{
    const auto c = GetParam();
    EXPECT_EQ (quib::snapNote (c.note, c.key, c.mask), c.expected);
}

constexpr std::uint16_t kMajor = 0xAB5, kMinorPentatonic = 0x4A9, kChromatic = 0xFFF;

INSTANTIATE_TEST_SUITE_P (Cases, Snap,
                          ::testing::Values (SnapCase { 61.4f, 0, kMajor, 62 }, // C major: 62 is nearer than 60
                                             SnapCase { 61.0f, 0, kMajor, 60 }, // tie goes to the lower note
                                             SnapCase { 60.5f, 0, kChromatic, 60 }, // r = 61, but 60 and 61 tie
                                             SnapCase { 60.49f, 0, kChromatic, 60 },
                                             SnapCase { 60.51f, 0, kChromatic, 61 },
                                             SnapCase { 69.0f, 9, kMinorPentatonic, 69 },
                                             SnapCase { 57.61f, 9, kMinorPentatonic, 57 },
                                             SnapCase { -0.4f, 0, kChromatic, 0 }, SnapCase { -1.6f, 0, kMajor, -1 },
                                             // custom A and E only, key A: 69 (A), 64/76 (E)
                                             SnapCase { 66.4f, 9, 0x081, 64 }, SnapCase { 66.6f, 9, 0x081, 69 },
                                             SnapCase { 72.4f, 9, 0x081, 69 }, SnapCase { 72.6f, 9, 0x081, 76 },
                                             // single degree: far candidates within ±7 of the rounded note
                                             SnapCase { 66.0f, 9, 0x001, 69 }, SnapCase { 63.0f, 9, 0x001, 57 }));

TEST (Snap, KeyOfDMinorPentatonicClasses)
{
    // D, F, G, A, C and nothing else.
    const bool allowed[12] = { true, false, true, false, false, true, false, true, false, true, false, false };
    for (int n = 48; n < 84; ++n)
    {
        const int snapped = quib::snapNote (static_cast<float> (n), 2, kMinorPentatonic);
        if (allowed[n % 12])
            EXPECT_EQ (snapped, n) << n;
        else
            EXPECT_NE (snapped, n) << n;
        EXPECT_TRUE (allowed[((snapped % 12) + 12) % 12]) << n;
        EXPECT_LE (std::abs (snapped - n), 2);
    }
}

TEST (Snap, SameAsTryingEveryCandidate)
{
    // The snap equals the plain search over every note within ±7 of the
    // rounded one (nearest wins, a tie goes to the lower), for random notes,
    // halves and whole notes included, in every key with random scales.
    auto everyCandidate = [] (float note, int key, std::uint16_t mask)
    {
        const int rounded = static_cast<int> (std::round (note));
        int best = rounded;
        float bestDistance = 1.0e9f;
        for (int n = rounded - 7; n <= rounded + 7; ++n)
        {
            const int pitchClass = ((n - key) % 12 + 12) % 12;
            const float distance = std::fabs (static_cast<float> (n) - note);
            if (((mask >> pitchClass) & 1u) && distance < bestDistance)
            {
                best = n;
                bestDistance = distance;
            }
        }
        return best;
    };

    std::mt19937 random (2024);
    std::uniform_real_distribution<float> notes (-150.0f, 250.0f);
    std::uniform_int_distribution<int> keys (0, 11), masks (0, 0xFFF), halves (-300, 500);
    for (int i = 0; i < 200000; ++i)
    {
        float note = notes (random);
        if (i % 4 == 1)
            note = 0.5f * static_cast<float> (halves (random));
        const int key = keys (random);
        const auto mask = static_cast<std::uint16_t> (i % 8 == 0 ? 1u << (i / 8 % 12) : masks (random));
        ASSERT_EQ (quib::snapNote (note, key, mask), everyCandidate (note, key, mask))
            << note << " key " << key << " mask 0x" << std::hex << mask;
    }
}

TEST (Snap, TheEnginesMemoAgreesWithTheSnapAlongAWanderingNote)
{
    // The memo keeps its candidates while the rounded note and its side stay
    // the same: a note drifting by small and large steps across halves and
    // whole notes, with the key and scale changing on the way, must snap as
    // snapNote does at every step.
    std::mt19937 random (7);
    std::normal_distribution<float> small (0.0f, 0.02f);
    std::uniform_real_distribution<float> jump (-6.0f, 6.0f);
    quib::Engine::SnapMemo memo;
    float note = 60.0f;
    int key = 0;
    auto mask = quib::scaleMaskFor (0, 0);
    for (int i = 0; i < 100000; ++i)
    {
        note += i % 97 == 0 ? jump (random) : small (random);
        if (i % 5000 == 0)
        {
            key = (key + 5) % 12;
            mask = quib::scaleMaskFor ((i / 5000) % 9, 0x0A5);
        }
        const float n = i % 13 == 0 ? std::round (note * 2.0f) * 0.5f : note; // halves and whole notes too
        ASSERT_EQ (memo (n, key, mask), quib::snapNote (n, key, mask)) << n << " key " << key << " step " << i;
    }
}

TEST (Snap, EmptyCustomBehavesAsChromatic)
{
    const auto mask = quib::scaleMaskFor (8, 0);
    for (float note = 50.0f; note < 70.0f; note += 0.37f)
        EXPECT_EQ (quib::snapNote (note, 5, mask), quib::snapNote (note, 0, kChromatic));
}

//==============================================================================
// Glide and correction amount

TEST (Glide, CoefficientFromGlideTime)
{
    struct Case
    {
        float glideMs, seconds;
    };
    for (const auto c : { Case { 0.0f, 0.001f }, Case { 0.5f, 0.001f }, Case { 1.0f, 0.001f }, Case { 60.0f, 0.06f },
                          Case { 500.0f, 0.5f } })
    {
        quib::Engine engine;
        engine.prepareToPlay (48000.0);
        engine.params.glideMs = c.glideMs;
        engine.beginBlock();
        EXPECT_EQ (engine.glideSmooth.coef, quib::timeCoefficient (c.seconds, 48000.0)) << c.glideMs;
    }
}

TEST (Correction, TuneAmountHasA25MsTimeConstant)
{
    quib::Engine engine;
    engine.params.tune = true;
    engine.prepareToPlay (44100.0);
    std::vector<float> l (1103, 0.0f), r (1103, 0.0f);
    // 25 ms is 1102.5 samples: check both sides.
    processBlock (engine, l.data(), r.data(), 1102);
    const float afterTimeConstant = engine.tuneSmooth.value;
    processBlock (engine, l.data(), r.data(), 1);
    EXPECT_NEAR (engine.tuneSmooth.value, 1.0f - std::exp (-1.0f), 0.001f);
    EXPECT_LT (afterTimeConstant, engine.tuneSmooth.value);

    engine.params.tune = false;
    processBlock (engine, l.data(), r.data(), 1103);
    EXPECT_NEAR (engine.tuneSmooth.value, 0.632f * std::exp (-1.0f), 0.002f);
}

namespace
{
// The ratio the shifters were handed on one sample with the tracking state
// held fixed: each shifter moves its read offset by 1 - ratio per sample
// (modulo its window), starting from 0.
float appliedRatio (float detectedNote, float glidedNote, float gate)
{
    quib::Engine engine;
    engine.params.tune = true;
    engine.prepareToPlay (44100.0);
    engine.tuneSmooth.value = 1.0f;
    engine.detectedNote = detectedNote;
    engine.glidedNote = glidedNote;
    engine.gate = gate;
    float voiceNote = 0.0f;
    engine.correction (0.1f, 0.1f, voiceNote);
    EXPECT_EQ (voiceNote, glidedNote);
    EXPECT_EQ (engine.shifterL.readOffset, engine.shifterR.readOffset);
    float moved = engine.shifterL.readOffset;
    if (moved > 0.5f * engine.shifterL.windowLength)
        moved -= engine.shifterL.windowLength;
    return 1.0f - moved;
}
} // namespace

TEST (Correction, RatioFollowsTheShiftWithinAnOctave)
{
    struct Case
    {
        float detected, glided, gate, expectedRatio;
    };
    for (const auto c : { Case { 60.0f, 67.0f, 1.0f, std::exp2 (7.0f / 12.0f) },
                          Case { 60.0f, 57.0f, 1.0f, std::exp2 (-3.0f / 12.0f) }, Case { 60.0f, 72.0f, 1.0f, 2.0f },
                          Case { 60.0f, 90.0f, 1.0f, 2.0f }, // limited to an octave up
                          Case { 60.0f, 30.0f, 1.0f, 0.5f }, // and an octave down
                          Case { 60.0f, 72.0f, 0.5f, std::exp2 (0.5f) }, // the gate scales the shift
                          Case { 60.0f, 90.0f, 0.0f, 1.0f } })
    {
        EXPECT_NEAR (appliedRatio (c.detected, c.glided, c.gate), c.expectedRatio, 2e-4f)
            << c.detected << " -> " << c.glided << " gate " << c.gate;
    }
}

TEST (Correction, ShiftedVoiceSoundsAtTheRatio)
{
    // A semitone of correction on a 220 Hz sine comes out near 233 Hz.
    quib::Engine engine;
    engine.params.tune = true;
    engine.prepareToPlay (44100.0);
    engine.tuneSmooth.value = 1.0f;
    engine.detectedNote = 57.0f;
    engine.glidedNote = 58.0f;
    engine.gate = 1.0f;
    const auto input = sine (220.0, 44100.0, 65536);
    std::vector<float> out (input.size());
    float voiceNote = 0.0f;
    for (size_t i = 0; i < input.size(); ++i)
        out[i] = engine.correction (input[i], input[i], voiceNote).left;
    EXPECT_NEAR (peakFrequency (out, 4096, 32768, 200.0, 260.0, 44100.0, 0.1), 233.08, 1.5);
}

TEST (Correction, VoiceNoteFollowsTheTuneAmount)
{
    quib::Engine engine;
    engine.prepareToPlay (44100.0);
    engine.detectedNote = 60.0f;
    engine.glidedNote = 64.0f;
    for (const float amount : { 0.0f, 0.25f, 1.0f })
    {
        engine.params.tune = amount > 0.0f;
        engine.tuneSmooth.value = amount;
        engine.tuneSmooth.coef = 0.0f; // hold the amount
        float voiceNote = 0.0f;
        engine.correction (0.0f, 0.0f, voiceNote);
        EXPECT_EQ (voiceNote, 60.0f + 4.0f * amount);
    }
}

//==============================================================================
// Tracking in the engine

namespace
{
quib::Engine tunedEngine (float glideMs, bool tune = true)
{
    quib::Engine engine;
    engine.params = plainVocalParams();
    engine.params.tune = tune;
    engine.params.key = 9;
    engine.params.scaleMask = quib::scaleMaskFor (0, 0);
    engine.params.glideMs = glideMs;
    engine.prepareToPlay (44100.0);
    return engine;
}
} // namespace

TEST (Tracking, GlideSettlesExactlyOnTheSnappedNote)
{
    for (const float glideMs : { 60.0f, 500.0f })
    {
        auto engine = tunedEngine (glideMs);
        const auto input = sine (440.0, 44100.0, 44100 * 12);
        renderStereo (engine, input, input, 512);
        EXPECT_NEAR (engine.detectedNote, 69.0f, 0.01f);
        EXPECT_EQ (engine.glidedNote, 69.0f) << glideMs;
        EXPECT_EQ (engine.targetHz, 440.0f) << glideMs;
    }
}

TEST (Tracking, NotesFreezeWhileTheGateIsClosed)
{
    auto engine = tunedEngine (60.0f);
    auto input = harmonicTone (228.0, 44100.0, 44100);
    renderStereo (engine, input, input, 512);
    std::vector<float> silence (44100, 0.0f);
    renderStereo (engine, silence, silence, 512);
    ASSERT_LT (engine.gate, 0.005f);
    const float detected = engine.detectedNote, glided = engine.glidedNote, target = engine.targetHz;
    renderStereo (engine, silence, silence, 512);
    EXPECT_EQ (engine.detectedNote, detected);
    EXPECT_EQ (engine.glidedNote, glided);
    EXPECT_EQ (engine.targetHz, target);
    EXPECT_NEAR (detected, 57.61f, 0.02f);
}

TEST (Tracking, CorrectedVoiceMovesToTheScaleNote)
{
    // 228 Hz lies between G#3 and A3; in A minor pentatonic it goes to A3 = 220 Hz.
    const double fs = 44100.0;
    const auto input = harmonicTone (228.0, fs, 44100 * 3);
    struct Case
    {
        bool tune;
        float expectedTarget;
        double expectedPitch;
    };
    for (const auto c : { Case { true, 220.0f, 220.0 }, Case { false, 220.0f, 228.0 } })
    {
        auto engine = tunedEngine (60.0f, c.tune);
        const auto out = renderStereo (engine, input, input, 512);
        EXPECT_NEAR (engine.targetHz, c.expectedTarget, 0.01f);
        EXPECT_NEAR (engine.detector.heldHz(), 228.0f, 0.1f);
        EXPECT_NEAR (peakFrequency (out.left, 44100, 65536, 205.0, 240.0, fs), c.expectedPitch, 0.6) << c.tune;
        EXPECT_NEAR (peakFrequency (out.right, 44100, 65536, 205.0, 240.0, fs), c.expectedPitch, 0.6) << c.tune;
    }
}
