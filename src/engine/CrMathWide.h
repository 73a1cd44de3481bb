#pragma once

#include <cstdint>

// The engine's own tanh, cos and exp2 (CrMath.h) over arrays, with each
// result the bits of the one-at-a-time function's: eight lanes at a time
// where the CPU has AVX-512F, else two at a time (CrMathPairs.h).

namespace quib::cr::wide
{
// y[i] = f (x[i]) for i < n; x and y must not overlap.
void tanh (const float* x, float* y, int n);
void cos (const float* x, float* y, int n);
void exp2 (const float* x, float* y, int n);

// Whether the eight-lane forms run on this machine.
bool hasEightLanes();

// The eight-lane forms themselves, for n <= 64 (CrMathAvx512.cpp; x86-64
// only, and only to be called where hasEightLanes() holds). Each returns
// the lanes, bit i for y[i], that the one-at-a-time function must redo.
namespace avx512
{
std::uint64_t tanh (const float* x, float* y, int n);
std::uint64_t cos (const float* x, float* y, int n);
std::uint64_t exp2 (const float* x, float* y, int n);
} // namespace avx512
} // namespace quib::cr::wide
