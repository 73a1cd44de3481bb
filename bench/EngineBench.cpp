// Voice engine cost: real-time factor per rate, layout and block size, the
// cost of one pitch analysis, and the worst block against its time budget.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "engine/Engine.h"

namespace
{
constexpr double kSeconds = 10.0;
constexpr double kTwoPi = 6.283185307179586;

// A sung phrase: harmonic voice around 196 Hz with vibrato, note steps,
// short gaps and a little breath noise.
std::vector<float> voicedSignal (double fs, double seconds)
{
    const auto n = static_cast<size_t> (fs * seconds);
    std::vector<float> x (n);
    std::uint32_t noise = 1u;
    double phase = 0.0;
    static constexpr double steps[] = { 0.0, 3.0, 5.0, 2.4, 7.0, -2.0 };
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / fs;
        const int note = static_cast<int> (t / 0.5);
        const double f = 196.0 * std::pow (2.0, steps[note % 6] / 12.0) * std::pow (2.0, 0.025 * std::sin (kTwoPi * 5.0 * t));
        phase += f / fs;
        phase -= std::floor (phase);
        const double inNote = t - 0.5 * note;
        const double envelope = inNote < 0.45 ? std::min (1.0, std::min (inNote, 0.45 - inNote) / 0.02) : 0.0;
        double v = 0.0;
        for (int h = 1; h <= 10; ++h)
            v += std::sin (kTwoPi * phase * h) / (h * h * 0.5 + 0.5);
        noise = noise * 1664525u + 1013904223u;
        x[i] = static_cast<float> (0.2 * envelope * v + 0.002 * (static_cast<double> (noise >> 8) / 16777216.0 - 0.5));
    }
    return x;
}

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

struct FlushToZero
{
#if defined(__SSE__) || defined(_M_X64)
    unsigned int saved = _MM_GET_FLUSH_ZERO_MODE();
    FlushToZero() { _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON); }
    ~FlushToZero() { _MM_SET_FLUSH_ZERO_MODE (saved); }
#endif
};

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
          signal (voicedSignal (fs, kSeconds))
    {
        engine.params = busyParams();
        engine.prepareToPlay (fs, blockSize);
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
    FlushToZero ftz;

    for (auto _ : state)
        stream (engine, signal, stereo, blockSize, [] (auto&& run) { run(); });

    state.counters["realtime_x"] = benchmark::Counter (kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    benchmark::DoNotOptimize (engine.heldHz);
}

// One pitch analysis on a full frame of voice; arg: sample rate.
void oneAnalysis (benchmark::State& state)
{
    const auto fs = static_cast<double> (state.range (0));
    quib::Engine engine;
    engine.prepareToPlay (fs, 512);
    const auto signal = voicedSignal (fs, 0.2);
    for (size_t i = 0; i < engine.ring.size(); ++i)
        engine.ring[i] = signal[2 * i];
    FlushToZero ftz;

    double cpu = 0.0;
    for (auto _ : state)
    {
        const double begin = threadSeconds();
        engine.analyse();
        cpu += threadSeconds() - begin;
        benchmark::DoNotOptimize (engine.estimateHz);
    }

    // Share of the time between two analyses (512 input samples) that one takes.
    const double hopSeconds = 512.0 / fs;
    state.counters["hop_budget_share"] = cpu / static_cast<double> (state.iterations()) / hopSeconds;
    state.counters["voiced"] = engine.voiced ? 1.0 : 0.0;
}

// The slowest single block of a 10 s stream against the block's real-time
// budget; args: sample rate, stereo, block size. Each block's cost is the
// least over the iterations, so that a block counts as slow only when it is
// slow every time, not when the machine happened to interrupt it.
void worstBlock (benchmark::State& state)
{
    StreamRun setup (state);
    auto& [fs, stereo, blockSize, signal, engine] = setup;
    FlushToZero ftz;

    std::vector<double> blockCost (signal.size() / (size_t) blockSize, 1.0e9);
    for (auto _ : state)
    {
        engine.prepareToPlay (fs, blockSize); // the same blocks hold an analysis every time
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
BENCHMARK (oneAnalysis)->Arg (44100)->Arg (48000)->Arg (96000)->ArgName ("fs")->Unit (benchmark::kMicrosecond);
BENCHMARK (worstBlock)
    ->Args ({ 44100, 1, 64 })
    ->Args ({ 44100, 1, 512 })
    ->Args ({ 96000, 1, 64 })
    ->Args ({ 96000, 1, 512 })
    ->ArgNames ({ "fs", "stereo", "block" })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
