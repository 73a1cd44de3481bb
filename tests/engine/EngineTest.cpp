// Engine record: preparation, the block driver, mono buffers, allocation,
// non-finite input and block-size independence.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <string>

#include "EngineTestSupport.h"

//==============================================================================
// Global allocation counter for the whole test binary: counts only while armed.
namespace
{
// Every replaced global operator new below checks this flag. It is raised only around the code
// under test, because gtest and the test's own vectors also allocate through these operators.
// Relaxed ordering suffices: the test arms, processes and disarms on one thread.
std::atomic<bool> countAllocations { false };
std::atomic<long> allocationCount { 0 };

// Counts the request before it is served, so a failed attempt still counts. A zero-byte request
// becomes one byte because operator new must return a usable non-null pointer, and a null from
// malloc(0) would wrongly throw bad_alloc.
void* allocate (std::size_t size)
{
    if (countAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// std::aligned_alloc needs a size that is a whole multiple of the alignment. For example, 40 bytes
// at alignment 32 rounds to (40 + 31) / 32 × 32 = 64, and 0 bytes becomes one alignment unit.
void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t> (alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

// These replace the global allocation functions for the whole test binary, so any new or new[]
// made inside Engine code shows up in allocationCount while armed.
void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
// Every deallocation form, sized or aligned, ends in std::free. That matches both sources, since
// memory from malloc and from aligned_alloc is released with free.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

using namespace quibtest;

//==============================================================================
// Preparation

struct ShifterSizing
{
    // Sample rate passed to prepareToPlay. The other two fields are the window length and buffer
    // size each shifter should end up with. In every listed case the buffer is twice the
    // rounded-up window plus 8, e.g. 2 × 1147 + 8 = 2302.
    double fs;
    float windowLength;
    int bufferSize;
};

// Used by gtest when it prints a failing parameter. Only the rate is shown, since it identifies
// the case.
std::ostream& operator<< (std::ostream& os, const ShifterSizing& c)
{
    return os << c.fs << " Hz";
}

class PrepareShifters : public ::testing::TestWithParam<ShifterSizing>
{
};

TEST_P (PrepareShifters, WindowAndBuffer)
{
    const auto c = GetParam();
    quib::Engine engine;
    engine.prepareToPlay (c.fs);
    // Left and right shifters must be sized identically by one prepare call.
    for (const auto* shifter : { &engine.shifterL, &engine.shifterR })
    {
        EXPECT_FLOAT_EQ (shifter->windowLength, c.windowLength);
        EXPECT_EQ (shifter->bufferSize, c.bufferSize);
    }
}

// At 44.1 kHz and 96 kHz the window is 0.026 s of samples (1146.6, 2496). At 8 kHz the expected
// 256 is larger than 0.026 × 8000 = 208.
INSTANTIATE_TEST_SUITE_P (Rates, PrepareShifters,
                          ::testing::Values (ShifterSizing { 44100.0, 1146.6f, 2302 },
                                             ShifterSizing { 8000.0, 256.0f, 520 },
                                             ShifterSizing { 96000.0, 2496.0f, 5000 }));

TEST (Prepare, CoefficientsAt44100)
{
    quib::Engine engine;
    engine.prepareToPlay (44100.0);

    // These are the same values the Svf test gets from set (3200, 0.7) at 44.1 kHz, so the air
    // split is tuned there.
    EXPECT_NEAR (engine.airSplit.a1, 0.721896f, 2e-6f);
    EXPECT_NEAR (engine.airSplit.a2, 0.167476f, 2e-6f);
    EXPECT_NEAR (engine.airSplit.a3, 0.038853f, 2e-6f);
    EXPECT_NEAR (engine.airSplit.a2 / engine.airSplit.a1, 0.231994f, 2e-6f); // g
    EXPECT_EQ (engine.airSplit.k, 1.0f / 0.7f);
    // This is 1 / 0.7 in single precision: the DC filter's k equals the air split's.
    EXPECT_EQ (engine.dcL.k, 1.42857146f);
    EXPECT_EQ (engine.dcR.a1, engine.dcL.a1);

    // These match timeCoefficient of 0.006 s, 0.003 s and 0.15 s at 44.1 kHz from the DSP block
    // tests.
    EXPECT_NEAR (engine.noteSmooth.coef, 0.0037722f, 2e-7f);
    EXPECT_NEAR (engine.levelFollower.attack, 0.0075301f, 2e-7f);
    EXPECT_NEAR (engine.matchInFollower.attack, 0.0001512f, 1e-7f);
    EXPECT_EQ (engine.matchInFollower.release, engine.matchInFollower.attack);
    EXPECT_EQ (engine.matchOutFollower.attack, engine.matchInFollower.attack);

    // Exact equality holds here because each expected value comes from the same function, with the
    // same float arguments the engine is expected to use.
    const std::pair<float, float> coefficients[] = {
        { engine.glideSmooth.coef, quib::timeCoefficient (0.060f, 44100.0) },
        { engine.gateSmooth.coef, quib::timeCoefficient (0.008f, 44100.0) },
        { engine.matchSmooth.coef, quib::timeCoefficient (0.080f, 44100.0) },
        { engine.tuneSmooth.coef, quib::timeCoefficient (0.025f, 44100.0) },
        { engine.levelFollower.release, quib::timeCoefficient (0.045f, 44100.0) },
    };
    for (const auto& [actual, expected] : coefficients)
        EXPECT_EQ (actual, expected);
}

TEST (Prepare, LowRateLimitsTheSplitFilters)
{
    // 0.45 × 6000 = 2700 Hz < 3200 Hz: the air split is held below Nyquist.
    quib::Engine engine;
    // 0.45 × 6000 = 2700 Hz is below the usual 3200 Hz, so a reference Svf set to 2700 Hz must
    // give identical coefficients.
    engine.prepareToPlay (6000.0);
    quib::Svf reference;
    reference.sampleRate = 6000.0;
    reference.set (2700.0f, 0.7f);
    EXPECT_EQ (engine.airSplit.a1, reference.a1);
    EXPECT_EQ (engine.airSplit.a2, reference.a2);
}

TEST (Prepare, RateTooLowForAnyLagNeverVoices)
{
    // At 100 Hz the detector's lag range is empty (minLag 2 > maxLag 1): its
    // frames are rejected, and nothing is read past the ends of its buffers.
    quib::Engine engine;
    engine.prepareToPlay (100.0);
    ASSERT_GT (engine.detector.minLag(), engine.detector.maxLag());
    // The output is rendered in 64-sample blocks. Every sample must be finite even though the
    // detector never finds a usable lag.
    auto signal = quibtest::sine (20.0, 100.0, 2000, 0.5f);
    const auto out = quibtest::renderMono (engine, signal, 64);
    EXPECT_FALSE (engine.detector.isVoiced());
    EXPECT_EQ (engine.detector.confidence(), 0.0f);
    for (float s : out)
        ASSERT_TRUE (std::isfinite (s));
}

TEST (Prepare, KeepsDisplayValuesAndResetsTheNotes)
{
    quib::Engine engine;
    engine.params = plainVocalParams();
    engine.params.tune = true;
    engine.prepareToPlay (44100.0);
    auto input = harmonicTone (300.0, 44100.0, 22050);
    renderStereo (engine, input, input, 512);

    // These guards prove the warm-up locked near 300 Hz and opened the gate. Without them, the
    // equality checks after re-preparing could pass on untouched defaults.
    ASSERT_GT (engine.detector.heldHz(), 290.0f);
    ASSERT_GT (engine.gateSmooth.value, 0.9f);
    const float heldHz = engine.detector.heldHz();
    const float targetHz = engine.targetHz;
    const float confidence = engine.detector.confidence();
    const float gateValue = engine.gateSmooth.value;

    engine.prepareToPlay (48000.0);

    EXPECT_EQ (engine.detector.heldHz(), heldHz);
    EXPECT_EQ (engine.targetHz, targetHz);
    EXPECT_EQ (engine.detector.confidence(), confidence);
    EXPECT_EQ (engine.gateSmooth.value, gateValue);

    // 60 is middle C as a MIDI note, the value the notes restart from.
    EXPECT_EQ (engine.detectedNote, 60.0f);
    EXPECT_EQ (engine.glidedNote, 60.0f);
    EXPECT_FALSE (engine.detector.isVoiced());
    EXPECT_EQ (engine.gate, 0.0f);
}

TEST (Prepare, ReprepareRendersLikeAFreshEngine)
{
    // Everything but the display values and the gate's smoothed value is
    // cleared, so a used engine re-prepared at a new rate renders exactly like
    // a new one: straight after singing when tune and synth are off (the held
    // pitch then has no say), and with them on once the gate has closed.
    struct Case
    {
        const char* name;
        bool voiceOn;
        int silenceAfter;
    };
    // silenceAfter is 1 when the voice is off. When it is on, it is two seconds plus one sample,
    // long enough that the gate's smoothed value falls below 1e-30, which is asserted before
    // re-preparing.
    for (const auto& c : { Case { "tune and synth off", false, 1 }, Case { "tune and synth on", true, 2 * 44100 + 1 } })
    {
        for (const bool mono : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (mono ? ", mono" : ", stereo"));
            auto configure = [&c] (quib::Engine& e)
            {
                e.params.tune = c.voiceOn;
                e.params.synth = c.voiceOn ? 0.6f : 0.0f;
                e.params.key = 2;
                e.params.scaleMask = quib::scaleMaskFor (3, 0);
            };
            quib::Engine used, fresh;
            configure (used);
            configure (fresh);
            used.prepareToPlay (44100.0);
            auto warmUp = quibsignal::voiceSignal (44100.0, 44100);
            warmUp.resize (warmUp.size() + static_cast<size_t> (c.silenceAfter), 0.0f); // odd: mid-decimation
            renderStereo (used, warmUp, warmUp, 512);
            ASSERT_GT (used.detector.heldHz(), 0.0f);
            if (c.voiceOn)
            {
                ASSERT_LT (used.gateSmooth.value, 1e-30f);
            }

            used.prepareToPlay (48000.0);
            fresh.prepareToPlay (48000.0);
            // The gate's smoothed value is the one state prepare keeps that affects rendering, so
            // the fresh engine is given the same value before the comparison.
            fresh.gateSmooth.value = used.gateSmooth.value;
            const auto input = quibsignal::voiceSignal (48000.0, 48000);
            const auto expected = mono ? renderMono (fresh, input, 480) : renderStereo (fresh, input, input, 480).left;
            const auto actual = mono ? renderMono (used, input, 480) : renderStereo (used, input, input, 480).left;
            // This rejects a near-silent reference, which would make the exact comparison
            // meaningless.
            ASSERT_GT (rms (expected, 24000, 12000), 0.01);
            EXPECT_EQ (actual, expected);
        }
    }
}

TEST (Prepare, FirstBlockAfterPrepareShowsMiddleC)
{
    quib::Engine engine;
    engine.prepareToPlay (44100.0);
    std::vector<float> silence (64, 0.0f);
    // A null right pointer makes this a mono block. 261.63 Hz is middle C with A4 at 440 Hz.
    processBlock (engine, silence.data(), nullptr, 64);
    EXPECT_NEAR (engine.targetHz, 261.63f, 0.01f);
    EXPECT_EQ (engine.detector.heldHz(), 0.0f);
}

//==============================================================================
// Driver

TEST (Driver, EmptyBlockTouchesNothing)
{
    quib::Engine engine;
    engine.prepareToPlay (44100.0);
    std::vector<float> l (64, 0.25f), r (64, 0.25f);
    // A seven-sample block first, then a zero-length block at offset 7. The zero-length block must
    // change no follower or target state and must not write l[7].
    processBlock (engine, l.data(), r.data(), 7);
    const float env = engine.levelFollower.env;
    const float target = engine.targetHz;
    processBlock (engine, l.data() + 7, r.data() + 7, 0);
    EXPECT_EQ (engine.levelFollower.env, env);
    EXPECT_EQ (engine.targetHz, target);
    EXPECT_EQ (l[7], 0.25f);
}

TEST (Driver, MonoEqualsLeftOfStereoWithTheSameInput)
{
    // In mono the right-hand chain runs on a copy of the left input.
    quib::Engine mono, stereo;
    mono.prepareToPlay (44100.0);
    stereo.prepareToPlay (44100.0);
    const auto input = quibsignal::voiceSignal (44100.0, 44100);

    // One block much longer than the prepared size: processed in full.
    const auto monoOut = renderMono (mono, input, 44100);
    // The input is passed as one 44100-sample block to both engines.
    const auto stereoOut = renderStereo (stereo, input, input, 44100);
    EXPECT_EQ (monoOut, stereoOut.left);
    EXPECT_GT (rms (monoOut, 30000, 10000), 0.01);
}

TEST (Driver, MonoBlocksKeepTheRightChainAsStereoWould)
{
    // A mono block skips the right shifter's reads (its output would equal
    // the left one's) but keeps its line: mono and stereo blocks in any order
    // render exactly as stereo blocks whose right input is the left one.
    quib::Engine mixed, stereo;
    for (auto* e : { &mixed, &stereo })
    {
        e->params.tune = true;
        e->params.key = 2;
        e->prepareToPlay (48000.0);
    }
    const auto input = quibsignal::voiceSignal (48000.0, 48000);
    std::vector<float> ml, mr, sl, sr;
    for (int start = 0, block = 0; start < 48000; start += 480, ++block)
    {
        // processBlock works in place, so each engine gets its own copies of the same 480 samples.
        std::vector<float> l (input.begin() + start, input.begin() + start + 480), r = l, l2 = l, r2 = l;
        // Blocks 0 and 1 of every three are mono and block 2 is stereo, so the engine switches
        // mode repeatedly.
        const bool monoBlock = block % 3 != 2;
        processBlock (mixed, l.data(), monoBlock ? nullptr : r.data(), 480);
        processBlock (stereo, l2.data(), r2.data(), 480);
        ml.insert (ml.end(), l.begin(), l.end());
        sl.insert (sl.end(), l2.begin(), l2.end());
        // The right output is only compared on stereo blocks, since mono blocks produce none.
        if (! monoBlock)
        {
            mr.insert (mr.end(), r.begin(), r.end());
            sr.insert (sr.end(), r2.begin(), r2.end());
        }
    }
    EXPECT_EQ (ml, sl);
    EXPECT_EQ (mr, sr);
    EXPECT_GT (rms (ml, 30000, 10000), 0.01);
}

//==============================================================================
// Allocation

TEST (Allocation, NoneWhileProcessing)
{
    quib::Engine engine;
    engine.params.tune = true;
    engine.prepareToPlay (44100.0);
    const auto input = quibsignal::voiceSignal (44100.0, 300 * 512);
    std::vector<float> l (512), r (512);

    // The counter is reset before arming, so only allocations during the loop are counted.
    allocationCount = 0;
    countAllocations = true;
    long samples = 0;
    for (int block = 0; block < 300; ++block)
    {
        std::copy_n (input.begin() + block * 512, 512, l.begin());
        std::copy_n (input.begin() + block * 512, 512, r.begin());
        // Every third block is 512 samples and the rest are 301, and odd blocks are mono. That
        // gives 100 × 512 + 200 × 301 = 111400 samples, more than 217 analysis blocks of 512.
        const int n = block % 3 == 0 ? 512 : 301;
        processBlock (engine, l.data(), block % 2 == 0 ? r.data() : nullptr, n);
        samples += n;
    }
    // The counter is disarmed before any EXPECT, because gtest may allocate while reporting.
    countAllocations = false;

    EXPECT_EQ (allocationCount.load(), 0);
    EXPECT_GT (samples / 512, 200); // analyses run inside the counted blocks
    EXPECT_GT (engine.detector.heldHz(), 150.0f);

    // The counter itself works: preparing allocates.
    allocationCount = 0;
    countAllocations = true;
    engine.prepareToPlay (48000.0);
    countAllocations = false;
    EXPECT_GE (allocationCount.load(), 1);
}

//==============================================================================
// Non-finite input

TEST (NonFiniteInput, TreatedAsSilence)
{
    const double fs = 44100.0;
    auto clean = quibsignal::voiceSignal (fs, 44100);
    auto poisoned = clean;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Samples 5000 to 5299 cycle through NaN, +inf and −inf. The clean copy holds zeros there, so
    // matching outputs show bad samples are handled exactly like silence.
    for (int i = 5000; i < 5300; ++i)
    {
        const float bad[] = { nan, inf, -inf };
        poisoned[(size_t) i] = bad[i % 3];
        clean[(size_t) i] = 0.0f;
    }
    auto poisonedR = poisoned;
    // A single NaN in the right channel only, with a zero in the clean reference, checks each
    // channel independently.
    poisonedR[6000] = nan; // one channel only
    auto cleanR = clean;
    cleanR[6000] = 0.0f;

    for (const int blockSize : { 64, 512 })
    {
        quib::Engine a, b;
        a.params.tune = b.params.tune = true;
        a.prepareToPlay (fs);
        b.prepareToPlay (fs);
        const auto out = renderStereo (a, poisoned, poisonedR, blockSize);
        const auto reference = renderStereo (b, clean, cleanR, blockSize);
        EXPECT_TRUE (std::all_of (out.left.begin(), out.left.end(), [] (float v) { return std::isfinite (v); }));
        EXPECT_TRUE (std::all_of (out.right.begin(), out.right.end(), [] (float v) { return std::isfinite (v); }));
        // Vector equality is bitwise-exact here. The finiteness checks above rule out NaN, which
        // would never compare equal.
        EXPECT_EQ (out.left, reference.left);
        EXPECT_EQ (out.right, reference.right);
        EXPECT_GT (rms (out.left, 20000, 10000), 0.01);
    }

    // Mono too.
    quib::Engine a, b;
    a.prepareToPlay (fs);
    b.prepareToPlay (fs);
    // Mono uses a third block size, 256, on the same poisoned and clean signals.
    EXPECT_EQ (renderMono (a, poisoned, 256), renderMono (b, clean, 256));
}

//==============================================================================
// Block-size independence

class BlockSizeIndependence : public ::testing::TestWithParam<double>
{
};

TEST_P (BlockSizeIndependence, BitIdenticalForAnyBlockSize)
{
    const double fs = GetParam();
    // 0.8 s of input. The right channel is the left scaled by 0.7, so the two chains see different
    // levels.
    const int length = static_cast<int> (fs * 0.8);
    const auto inputL = quibsignal::voiceSignal (fs, length);
    auto inputR = inputL;
    for (size_t i = 0; i < inputR.size(); ++i)
        inputR[i] *= 0.7f;

    auto configure = [fs] (quib::Engine& e)
    {
        e.params.envMod = 0.0f;
        e.params.tune = true;
        e.params.key = 7;
        e.params.scaleMask = quib::scaleMaskFor (3, 0);
        e.prepareToPlay (fs);
    };

    quib::Engine reference;
    configure (reference);
    // The 4096-sample reference still spans several blocks at every rate: 0.8 × 44100 = 35280
    // samples. Sizes 1 and 17 force block boundaries at every sample and at odd offsets.
    const auto expected = renderStereo (reference, inputL, inputR, 4096);
    // The reference must not be silent over the quarter starting at its midpoint, or identical
    // outputs would prove nothing.
    ASSERT_GT (rms (expected.left, (size_t) length / 2, (size_t) length / 4), 0.01);

    for (const int blockSize : { 1, 17, 64, 512 })
    {
        quib::Engine engine;
        configure (engine);
        const auto out = renderStereo (engine, inputL, inputR, blockSize);
        EXPECT_EQ (out.left, expected.left) << "block size " << blockSize;
        EXPECT_EQ (out.right, expected.right) << "block size " << blockSize;
    }
}

// Each rate runs the whole comparison separately.
INSTANTIATE_TEST_SUITE_P (Rates, BlockSizeIndependence, ::testing::Values (44100.0, 48000.0, 96000.0));
