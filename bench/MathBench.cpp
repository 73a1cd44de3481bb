// The engine's own correctly rounded functions against the C library's, one
// evaluation at a time, in the pairs and in the array forms (eight lanes where
// the CPU has AVX-512F) the engine uses, on the ranges the engine feeds them.
// Each iteration evaluates 4096 independent inputs (a pair counts as one
// item, an array form's value as one).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/CrMath.h"
#include "engine/CrMathPairs.h"
#include "engine/CrMathWide.h"

namespace
{
std::vector<float> spread (float from, float to)
{
    std::vector<float> inputs (4096);
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i] = from + (to - from) * static_cast<float> (i) / static_cast<float> (inputs.size());
    return inputs;
}

template <typename Function>
void run (benchmark::State& state, const std::vector<float>& inputs, Function&& function)
{
    for (auto _ : state)
        for (float x : inputs)
            benchmark::DoNotOptimize (function (x));
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (inputs.size()));
}

// An array form over the inputs, in the runs of 256 values the engine hands it.
void runArray (benchmark::State& state, const std::vector<float>& inputs, void (*function) (const float*, float*, int))
{
    std::vector<float> out (inputs.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < inputs.size(); i += 256)
            function (inputs.data() + i, out.data() + i, 256);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (inputs.size()));
    state.SetLabel (quib::cr::wide::hasEightLanes() ? "eight lanes" : "pairs");
}

// Drive arguments, octaves, window angles, filter angles, note frequencies.
const std::vector<float> kDrive = spread (-12.0f, 12.0f);
const std::vector<float> kOctaves = spread (-2.0f, 2.0f);
const std::vector<float> kAngles = spread (0.0f, 6.2831855f);
const std::vector<float> kFilter = spread (0.001f, 1.4f);
const std::vector<float> kHz = spread (50.0f, 1500.0f);

void ownTanh (benchmark::State& s)
{
    run (s, kDrive, [] (float x) { return quib::cr::tanh (x); });
}
void libraryTanh (benchmark::State& s)
{
    run (s, kDrive, [] (float x) { return std::tanh (x); });
}
void ownTanhPair (benchmark::State& s)
{
    run (s, kDrive, [] (float x) { return quib::cr::tanhPair (x, -0.5f * x); });
}
void ownTanhArray (benchmark::State& s)
{
    runArray (s, kDrive, quib::cr::wide::tanh);
}
void ownExp2 (benchmark::State& s)
{
    run (s, kOctaves, [] (float x) { return quib::cr::exp2 (x); });
}
void libraryExp2 (benchmark::State& s)
{
    run (s, kOctaves, [] (float x) { return std::exp2 (x); });
}
void ownExp2Pair (benchmark::State& s)
{
    run (s, kOctaves, [] (float x) { return quib::cr::exp2Pair (x, 0.5f * x); });
}
void ownExp2Array (benchmark::State& s)
{
    runArray (s, kOctaves, quib::cr::wide::exp2);
}
void ownCos (benchmark::State& s)
{
    run (s, kAngles, [] (float x) { return quib::cr::cos (x); });
}
void libraryCos (benchmark::State& s)
{
    run (s, kAngles, [] (float x) { return std::cos (x); });
}
void ownCosPair (benchmark::State& s)
{
    run (s, kAngles, [] (float x) { return quib::cr::cosPair (x, x + 3.1415927f); });
}
void ownCosArray (benchmark::State& s)
{
    runArray (s, kAngles, quib::cr::wide::cos);
}
void ownTan (benchmark::State& s)
{
    run (s, kFilter, [] (float x) { return quib::cr::tan (x); });
}
void libraryTan (benchmark::State& s)
{
    run (s, kFilter, [] (float x) { return std::tan (x); });
}
void ownLog2 (benchmark::State& s)
{
    run (s, kHz, [] (float x) { return quib::cr::log2 (x); });
}
void libraryLog2 (benchmark::State& s)
{
    run (s, kHz, [] (float x) { return std::log2 (x); });
}
} // namespace

BENCHMARK (ownTanh);
BENCHMARK (libraryTanh);
BENCHMARK (ownTanhPair);
BENCHMARK (ownTanhArray);
BENCHMARK (ownExp2);
BENCHMARK (libraryExp2);
BENCHMARK (ownExp2Pair);
BENCHMARK (ownExp2Array);
BENCHMARK (ownCos);
BENCHMARK (libraryCos);
BENCHMARK (ownCosPair);
BENCHMARK (ownCosArray);
BENCHMARK (ownTan);
BENCHMARK (libraryTan);
BENCHMARK (ownLog2);
BENCHMARK (libraryLog2);
