// Voice engine cost: real-time factor per rate, layout and block size, and
// the worst block against its time budget, for one instance and for several
// in lock-step.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "common/FlushToZero.h"
#include "common/VoiceSignal.h"
#include "engine/Engine.h"

namespace
{
constexpr double kSeconds = 10.0;

// CPU time of the calling thread, so that preemption by other processes does
// not count against a block.
double threadSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + 1e-9 * static_cast<double> (ts.tv_nsec);
#else
    return static_cast<double> (std::clock()) / CLOCKS_PER_SEC;
#endif
}

quib::EngineParams busyParams()
{
    quib::EngineParams p; // defaults: synth, reverb and match all in use
    p.tune = true;
    p.key = 9;
    return p;
}

// Streams the signal through the engine in blocks; left/right are work buffers.
template <typename PerBlock>
void stream (quib::Engine& engine, const std::vector<float>& signal, bool stereo, int blockSize, PerBlock&& perBlock)
{
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    for (size_t start = 0; start + (size_t) blockSize <= signal.size(); start += (size_t) blockSize)
    {
        std::copy_n (signal.begin() + (long) start, blockSize, left.begin());
        if (stereo)
            std::copy_n (signal.begin() + (long) start, blockSize, right.begin());
        perBlock ([&] { engine.processBlock (left.data(), stereo ? right.data() : nullptr, blockSize); });
    }
}

// A prepared engine and 10 s of voice for one benchmark run; the state's
// args are the sample rate, stereo (1) or mono (0) and the block size.
struct StreamRun
{
    explicit StreamRun (const benchmark::State& state)
        : fs (static_cast<double> (state.range (0))),
          stereo (state.range (1) != 0),
          blockSize (static_cast<int> (state.range (2))),
          signal (quibsignal::voiceSignal (fs, quibsignal::lengthFor (kSeconds, fs)))
    {
        engine.params = busyParams();
        engine.prepareToPlay (fs);
    }

    double fs;
    bool stereo;
    int blockSize;
    std::vector<float> signal;
    quib::Engine engine;
};

// args: sample rate, stereo (1) or mono (0), block size.
void processTenSeconds (benchmark::State& state)
{
    StreamRun setup (state);
    auto& [fs, stereo, blockSize, signal, engine] = setup;
    quibsignal::ScopedFlushToZero ftz;

    for (auto _ : state)
        stream (engine, signal, stereo, blockSize, [] (auto&& run) { run(); });

    state.counters["realtime_x"] = benchmark::Counter (kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    benchmark::DoNotOptimize (engine.detector.heldHz());
}

// The slowest single block of a 10 s stream against the block's real-time
// budget; args: sample rate, stereo, block size. Each block's cost is the
// least over the iterations, so that a block counts as slow only when it is
// slow every time, not when the machine happened to interrupt it.
void worstBlock (benchmark::State& state)
{
    StreamRun setup (state);
    auto& [fs, stereo, blockSize, signal, engine] = setup;
    quibsignal::ScopedFlushToZero ftz;

    std::vector<double> blockCost (signal.size() / (size_t) blockSize, 1.0e9);
    for (auto _ : state)
    {
        engine.prepareToPlay (fs); // the same blocks hold an analysis every time
        size_t index = 0;
        stream (engine, signal, stereo, blockSize,
                [&] (auto&& run)
                {
                    const double begin = threadSeconds();
                    run();
                    blockCost[index] = std::min (blockCost[index], threadSeconds() - begin);
                    ++index;
                });
    }
    const double worst = *std::max_element (blockCost.begin(), blockCost.end());
    const double budget = blockSize / fs;
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_budget_share"] = worst / budget;
}

// Several instances in one session: prepared together, fed blocks on the same
// boundaries, so their analyses fall due in the same callback. The figure is
// the slowest callback (all instances together) against one block's budget;
// args: instances, sample rate, block size. Each instance gets its own delayed
// copy of the voice, as separate tracks would.
void worstBlockLockStep (benchmark::State& state)
{
    const auto instances = static_cast<int> (state.range (0));
    const auto fs = static_cast<double> (state.range (1));
    const auto blockSize = static_cast<int> (state.range (2));
    const auto length = quibsignal::lengthFor (kSeconds, fs);
    const auto voice = quibsignal::voiceSignal (fs, length + instances * 997);
    quibsignal::ScopedFlushToZero ftz;

    std::vector<quib::Engine> engines ((size_t) instances);
    std::vector<std::vector<float>> signals;
    for (int n = 0; n < instances; ++n)
    {
        engines[(size_t) n].params = busyParams();
        signals.emplace_back (voice.begin() + n * 997, voice.begin() + n * 997 + length);
    }

    const size_t blocks = (size_t) length / (size_t) blockSize;
    std::vector<double> callbackCost (blocks, 1.0e9);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    for (auto _ : state)
    {
        for (auto& engine : engines)
            engine.prepareToPlay (fs);
        for (size_t b = 0; b < blocks; ++b)
        {
            const double begin = threadSeconds();
            for (int n = 0; n < instances; ++n)
            {
                const auto* in = signals[(size_t) n].data() + b * (size_t) blockSize;
                std::copy_n (in, blockSize, left.begin());
                std::copy_n (in, blockSize, right.begin());
                engines[(size_t) n].processBlock (left.data(), right.data(), blockSize);
            }
            callbackCost[b] = std::min (callbackCost[b], threadSeconds() - begin);
        }
    }
    const double worst = *std::max_element (callbackCost.begin(), callbackCost.end());
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["worst_budget_share"] = worst / (blockSize / fs);
}

// The pitch detector's difference function alone, summing 10 s of decimated
// voice; args: sample rate, instruction-set path (0 portable, 1 AVX2, 2 AVX-512).
void differenceSums (benchmark::State& state)
{
    const auto fs = static_cast<double> (state.range (0));
    const auto path = static_cast<quib::lagsums::Path> (state.range (1));
    if (! quib::lagsums::isSupported (path))
    {
        state.SkipWithError ("this CPU lacks the path");
        return;
    }
    quib::PitchDetector sizes;
    sizes.prepare (fs);
    quib::DifferenceSums sums;
    sums.usePath (path);
    const auto voice = quibsignal::voiceSignal (fs / 2.0, quibsignal::lengthFor (kSeconds, fs / 2.0));
    for (auto _ : state)
    {
        sums.prepare (sizes.windowSize(), sizes.maxLag(), sizes.hopSize());
        int counter = 0;
        for (const float x : voice)
        {
            sums.push (x);
            if (++counter == sizes.hopSize())
            {
                counter = 0;
                benchmark::DoNotOptimize (sums.completeFrame()[1]);
            }
        }
    }
    state.counters["realtime_x"] = benchmark::Counter (kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void processArgs (benchmark::internal::Benchmark* b)
{
    for (const long fs : { 44100L, 48000L, 96000L })
        for (const long stereo : { 1L, 0L })
            for (const long block : { 64L, 512L })
                b->Args ({ fs, stereo, block });
    b->ArgNames ({ "fs", "stereo", "block" })->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (processTenSeconds)->Apply (processArgs);
BENCHMARK (worstBlock)
    ->Args ({ 44100, 1, 64 })
    ->Args ({ 44100, 1, 512 })
    ->Args ({ 48000, 1, 64 })
    ->Args ({ 96000, 1, 64 })
    ->Args ({ 96000, 1, 512 })
    ->ArgNames ({ "fs", "stereo", "block" })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (worstBlockLockStep)
    ->Args ({ 8, 96000, 64 })
    ->Args ({ 8, 48000, 64 })
    ->ArgNames ({ "instances", "fs", "block" })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (differenceSums)
    ->ArgsProduct ({ { 48000, 96000 }, { 0, 1, 2 } })
    ->ArgNames ({ "fs", "path" })
    ->Unit (benchmark::kMillisecond);
