// Engine record: preparation, the block driver, mono buffers, allocation,
// non-finite input and block-size independence.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>

#include "EngineTestSupport.h"

//==============================================================================
// Global allocation counter for the whole test binary: counts only while armed.
namespace
{
std::atomic<bool> countAllocations { false };
std::atomic<long> allocationCount { 0 };

void* allocate (std::size_t size)
{
    if (countAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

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

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

using namespace quibtest;

//==============================================================================
// Preparation

struct DetectorSizing
{
    double fs;
    int maxLag, minLag;
};

std::ostream& operator<< (std::ostream& os, const DetectorSizing& c)
{
    return os << c.fs << " Hz";
}

class PrepareSizing : public ::testing::TestWithParam<DetectorSizing>
{
};

TEST_P (PrepareSizing, DetectorLagsAndBuffers)
{
    const auto c = GetParam();
    quib::Engine engine;
    engine.prepareToPlay (c.fs, 512);
    EXPECT_EQ (engine.maxLag, c.maxLag);
    EXPECT_EQ (engine.minLag, c.minLag);
    EXPECT_DOUBLE_EQ (engine.detectorRate, 0.5 * c.fs);
    EXPECT_EQ (engine.windowSize, 1024);
    EXPECT_EQ (engine.hopSize, 256);
    EXPECT_EQ (engine.ring.size(), static_cast<size_t> (c.maxLag + 1032));
    EXPECT_EQ (engine.frame.size(), static_cast<size_t> (1024 + c.maxLag));
    EXPECT_EQ (engine.diff.size(), static_cast<size_t> (c.maxLag + 1));
    EXPECT_EQ (engine.cmnd.size(), static_cast<size_t> (c.maxLag + 1));
}

INSTANTIATE_TEST_SUITE_P (Rates, PrepareSizing,
                          ::testing::Values (DetectorSizing { 44100.0, 401, 18 }, DetectorSizing { 48000.0, 437, 20 },
                                             DetectorSizing { 192000.0, 1024, 80 },
                                             DetectorSizing { 4000.0, 37, 2 }));

struct ShifterSizing
{
    double fs;
    float windowLength;
    int bufferSize;
};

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
    engine.prepareToPlay (c.fs, 256);
    for (const auto* shifter : { &engine.shifterL, &engine.shifterR })
    {
        EXPECT_FLOAT_EQ (shifter->windowLength, c.windowLength);
        EXPECT_EQ (shifter->bufferSize, c.bufferSize);
        EXPECT_EQ (shifter->buffer.size(), static_cast<size_t> (c.bufferSize));
        EXPECT_EQ (shifter->writePos, 0);
        EXPECT_EQ (shifter->readOffset, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, PrepareShifters,
                          ::testing::Values (ShifterSizing { 44100.0, 1146.6f, 2302 },
                                             ShifterSizing { 8000.0, 256.0f, 520 },
                                             ShifterSizing { 96000.0, 2496.0f, 5000 }));

TEST (Prepare, CoefficientsAt44100)
{
    quib::Engine engine;
    engine.prepareToPlay (44100.0, 512);

    EXPECT_NEAR (engine.airSplit.a1, 0.721896f, 2e-6f);
    EXPECT_NEAR (engine.airSplit.a2, 0.167476f, 2e-6f);
    EXPECT_NEAR (engine.airSplit.a3, 0.038853f, 2e-6f);
    EXPECT_NEAR (engine.airSplit.a2 / engine.airSplit.a1, 0.231994f, 2e-6f); // g
    EXPECT_EQ (engine.airSplit.k, 1.0f / 0.7f);
    EXPECT_EQ (engine.dcL.k, 1.42857146f);
    EXPECT_EQ (engine.dcR.a1, engine.dcL.a1);

    EXPECT_NEAR (engine.noteSmooth.coef, 0.0037722f, 2e-7f);
    EXPECT_NEAR (engine.levelFollower.attack, 0.0075301f, 2e-7f);
    EXPECT_NEAR (engine.matchInFollower.attack, 0.0001512f, 1e-7f);
    EXPECT_EQ (engine.matchInFollower.release, engine.matchInFollower.attack);
    EXPECT_EQ (engine.matchOutFollower.attack, engine.matchInFollower.attack);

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
    engine.prepareToPlay (6000.0, 256);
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
    engine.prepareToPlay (100.0, 64);
    ASSERT_GT (engine.minLag, engine.maxLag);
    auto signal = quibtest::sine (20.0, 100.0, 2000, 0.5f);
    const auto out = quibtest::renderMono (engine, signal, 64);
    EXPECT_FALSE (engine.voiced);
    EXPECT_EQ (engine.confidence, 0.0f);
    for (float s : out)
        ASSERT_TRUE (std::isfinite (s));
}

TEST (Prepare, KeepsDisplayValuesAndResetsTheRest)
{
    quib::Engine engine;
    engine.params = plainVocalParams();
    engine.params.tune = true;
    engine.prepareToPlay (44100.0, 512);
    auto input = harmonicTone (300.0, 44100.0, 22050);
    renderStereo (engine, input, input, 512);

    ASSERT_GT (engine.heldHz, 290.0f);
    ASSERT_GT (engine.gateSmooth.value, 0.9f);
    const float heldHz = engine.heldHz;
    const float targetHz = engine.targetHz;
    const float confidence = engine.confidence;
    const float gateValue = engine.gateSmooth.value;

    engine.prepareToPlay (48000.0, 256);

    EXPECT_EQ (engine.heldHz, heldHz);
    EXPECT_EQ (engine.targetHz, targetHz);
    EXPECT_EQ (engine.confidence, confidence);
    EXPECT_EQ (engine.gateSmooth.value, gateValue);

    EXPECT_EQ (engine.detectedNote, 60.0f);
    EXPECT_EQ (engine.glidedNote, 60.0f);
    EXPECT_EQ (engine.noteSmooth.value, 60.0f);
    EXPECT_EQ (engine.glideSmooth.value, 60.0f);
    EXPECT_FALSE (engine.voiced);
    EXPECT_EQ (engine.gate, 0.0f);
    EXPECT_EQ (engine.matchSmooth.value, 1.0f);
    EXPECT_EQ (engine.tuneSmooth.value, 0.0f);
    EXPECT_EQ (engine.levelFollower.env, 0.0f);
    EXPECT_EQ (engine.matchInFollower.env, 0.0f);
    EXPECT_EQ (engine.matchOutFollower.env, 0.0f);
    EXPECT_EQ (engine.ringWrite, 0);
    EXPECT_EQ (engine.hopCounter, 0);
    EXPECT_FALSE (engine.decimatePhase);
    EXPECT_EQ (engine.aaState1, 0.0f);
    EXPECT_EQ (engine.aaState2, 0.0f);
    EXPECT_EQ (engine.estimateHz, 0.0f);
    EXPECT_EQ (engine.estimateConfidence, 0.0f);
    for (const auto& buffer : { engine.ring, engine.frame, engine.diff, engine.cmnd, engine.shifterL.buffer })
        EXPECT_TRUE (std::all_of (buffer.begin(), buffer.end(), [] (float v) { return v == 0.0f; }));
    for (const auto* filter : { &engine.toneL, &engine.toneR, &engine.airSplit, &engine.dcL, &engine.dcR })
    {
        EXPECT_EQ (filter->sampleRate, 48000.0);
        EXPECT_EQ (filter->ic1eq, 0.0f);
        EXPECT_EQ (filter->ic2eq, 0.0f);
    }
    for (const auto* osc : { &engine.sawL, &engine.sawUp, &engine.sawDown, &engine.sawR, &engine.subSquare })
    {
        EXPECT_EQ (osc->sampleRate, 48000.0);
        EXPECT_EQ (osc->phase, 0.0f);
    }
    EXPECT_EQ (engine.shifterL.bufferSize, 2504);
    EXPECT_EQ (engine.monoScratch.size(), 256u);
}

TEST (Prepare, FirstBlockAfterPrepareShowsMiddleC)
{
    quib::Engine engine;
    engine.prepareToPlay (44100.0, 64);
    std::vector<float> silence (64, 0.0f);
    processBlock (engine, silence.data(), nullptr, 64);
    EXPECT_NEAR (engine.targetHz, 261.63f, 0.01f);
    EXPECT_EQ (engine.heldHz, 0.0f);
}

//==============================================================================
// Driver

TEST (Driver, EmptyBlockTouchesNothing)
{
    quib::Engine engine;
    engine.prepareToPlay (44100.0, 64);
    std::vector<float> l (64, 0.25f), r (64, 0.25f);
    processBlock (engine, l.data(), r.data(), 7);
    const bool phase = engine.decimatePhase;
    const float env = engine.levelFollower.env;
    const float target = engine.targetHz;
    processBlock (engine, l.data() + 7, r.data() + 7, 0);
    EXPECT_EQ (engine.decimatePhase, phase);
    EXPECT_EQ (engine.levelFollower.env, env);
    EXPECT_EQ (engine.targetHz, target);
    EXPECT_EQ (l[7], 0.25f);
}

TEST (Driver, MonoEqualsLeftOfStereoWithTheSameInput)
{
    // In mono the scratch channel carries a copy of the input through the right chain.
    quib::Engine mono, stereo;
    mono.prepareToPlay (44100.0, 64);
    stereo.prepareToPlay (44100.0, 64);
    const auto input = voiceLike (44100.0, 44100);

    // One block much longer than the prepared size: processed in full.
    const auto monoOut = renderMono (mono, input, 44100);
    const auto stereoOut = renderStereo (stereo, input, input, 44100);
    EXPECT_GE (mono.monoScratch.size(), 44100u);
    EXPECT_EQ (monoOut, stereoOut.left);
    EXPECT_GT (rms (monoOut, 30000, 10000), 0.01);
}

//==============================================================================
// Allocation

TEST (Allocation, NoneWhileProcessing)
{
    quib::Engine engine;
    engine.params.tune = true;
    engine.prepareToPlay (44100.0, 512);
    const auto input = voiceLike (44100.0, 300 * 512);
    std::vector<float> l (512), r (512);

    allocationCount = 0;
    countAllocations = true;
    long samples = 0;
    for (int block = 0; block < 300; ++block)
    {
        std::copy_n (input.begin() + block * 512, 512, l.begin());
        std::copy_n (input.begin() + block * 512, 512, r.begin());
        const int n = block % 3 == 0 ? 512 : 301;
        processBlock (engine, l.data(), block % 2 == 0 ? r.data() : nullptr, n);
        samples += n;
    }
    countAllocations = false;

    EXPECT_EQ (allocationCount.load(), 0);
    EXPECT_GT (samples / 512, 200); // analyses run inside the counted blocks
    EXPECT_GT (engine.heldHz, 150.0f);

    // The counter itself works: a mono block longer than the scratch must grow it.
    std::vector<float> longBlock (4096, 0.0f);
    allocationCount = 0;
    countAllocations = true;
    processBlock (engine, longBlock.data(), nullptr, 4096);
    countAllocations = false;
    EXPECT_GE (allocationCount.load(), 1);
}

//==============================================================================
// Non-finite input

TEST (NonFiniteInput, TreatedAsSilence)
{
    const double fs = 44100.0;
    auto clean = voiceLike (fs, 44100);
    auto poisoned = clean;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 5000; i < 5300; ++i)
    {
        const float bad[] = { nan, inf, -inf };
        poisoned[(size_t) i] = bad[i % 3];
        clean[(size_t) i] = 0.0f;
    }
    auto poisonedR = poisoned;
    poisonedR[6000] = nan; // one channel only
    auto cleanR = clean;
    cleanR[6000] = 0.0f;

    for (const int blockSize : { 64, 512 })
    {
        quib::Engine a, b;
        a.params.tune = b.params.tune = true;
        a.prepareToPlay (fs, blockSize);
        b.prepareToPlay (fs, blockSize);
        const auto out = renderStereo (a, poisoned, poisonedR, blockSize);
        const auto reference = renderStereo (b, clean, cleanR, blockSize);
        EXPECT_TRUE (std::all_of (out.left.begin(), out.left.end(), [] (float v) { return std::isfinite (v); }));
        EXPECT_TRUE (std::all_of (out.right.begin(), out.right.end(), [] (float v) { return std::isfinite (v); }));
        EXPECT_EQ (out.left, reference.left);
        EXPECT_EQ (out.right, reference.right);
        EXPECT_GT (rms (out.left, 20000, 10000), 0.01);
    }

    // Mono too.
    quib::Engine a, b;
    a.prepareToPlay (fs, 256);
    b.prepareToPlay (fs, 256);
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
    const int length = static_cast<int> (fs * 0.8);
    const auto inputL = voiceLike (fs, length);
    auto inputR = inputL;
    for (size_t i = 0; i < inputR.size(); ++i)
        inputR[i] *= 0.7f;

    auto configure = [fs] (quib::Engine& e)
    {
        e.params.envMod = 0.0f;
        e.params.tune = true;
        e.params.key = 7;
        e.params.scaleMask = quib::scaleMaskFor (3, 0);
        e.prepareToPlay (fs, 4096);
    };

    quib::Engine reference;
    configure (reference);
    const auto expected = renderStereo (reference, inputL, inputR, 4096);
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

INSTANTIATE_TEST_SUITE_P (Rates, BlockSizeIndependence, ::testing::Values (44100.0, 48000.0, 96000.0));
