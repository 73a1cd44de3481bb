#pragma once

// Correctly rounded single-precision results to check the engine's own
// elementary functions against: the C library's double-precision function,
// whose error (a couple of double ulps) cannot decide the rounding to float
// unless its result lies near a point halfway between two floats, and MPFR
// for those.

#include <array>
#include <cstdint>
#include <string>

namespace mathcheck
{

struct Function
{
    const char* name;
    float (*ours) (float);
    double (*library) (double);
    int id; // which MPFR function
};

const std::array<Function, 8>& functions();
const Function* findFunction (const std::string& name);

// The correctly rounded result of the function at x. Counts MPFR calls in
// *mpfrCalls when given.
float correctlyRounded (const Function& f, float x, std::uint64_t* mpfrCalls = nullptr);

// Same bits, or both NaN.
bool sameResult (float a, float b);

std::uint32_t bitsOf (float x);
float floatFromBits (std::uint32_t b);

} // namespace mathcheck
