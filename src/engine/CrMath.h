#pragma once

// The engine's own single-precision elementary functions, correctly rounded
// (to nearest, ties to even) for every float input, so that the plug-in
// renders the same samples with any C library on any machine.
//
// Each function evaluates in double precision with a relative error well below
// 2^-50 and rounds that to float. Where the double result lies so close to a
// point halfway between two floats that the error could decide the rounding,
// a short list of the inputs found to round the wrong way (by an exhaustive
// check against MPFR over all 2^32 inputs) gives the right result instead.
//
// Only IEEE basic operations are used: code that includes this header must be
// compiled without contraction into fused multiply-adds (-ffp-contract=off).

#include <cstdint>
#include <cstring>

#include "engine/CrMathTables.h"

namespace quib::cr
{
namespace detail
{
inline std::uint64_t bitsOf (double x)
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline double doubleFromBits (std::uint64_t b)
{
    double x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

inline float floatFromBits (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

inline bool isNaN (float x)
{
    return (bitsOf (x) & 0x7FFFFFFFu) > 0x7F800000u;
}

inline bool isNegative (float x)
{
    return (bitsOf (x) >> 31) != 0;
}

inline double absolute (double x)
{
    return doubleFromBits (bitsOf (x) & 0x7FFFFFFFFFFFFFFFull);
}

// 128-bit arithmetic for the reduction of large arguments.
__extension__ typedef unsigned __int128 u128;

// 2^n for -1022 <= n <= 1023.
inline double powerOfTwo (int n)
{
    return doubleFromBits (static_cast<std::uint64_t> (n + 1023) << 52);
}

// x rounded to the nearest integer, ties to even, for |x| < 2^51.
inline double roundToInteger (double x)
{
    constexpr double shifter = 0x1.8p52;
    return (x + shifter) - shifter;
}

// Whether y (finite) lies within 2^-46 of its size from a point halfway
// between two floats, where the evaluation error might decide the rounding.
inline bool nearTie (double y)
{
    const double a = absolute (y);
    if (a >= 0x1p-126)
    {
        // Halfway points of normal floats: the 29 bits below a float's
        // mantissa are 1 followed by zeros.
        const auto low = static_cast<std::int64_t> (bitsOf (a) & 0x1FFFFFFFull) - 0x10000000;
        return low <= 64 && low >= -64;
    }

    // Subnormal floats are multiples of 2^-149.
    const double u = a * 0x1p149;
    const double fraction = u - static_cast<double> (static_cast<std::int64_t> (u));
    return absolute (fraction - 0.5) <= 0x1p-46 * u + 0x1p-60;
}

// A float input whose double evaluation rounds the wrong way, and its result.
struct HardCase
{
    std::uint32_t input, result;
};

// Rounds y, the evaluation at x, to float, taking a near tie from the list.
template <std::size_t count>
inline float finish (double y, float x, const HardCase (&hardCases)[count])
{
    if (nearTie (y))
    {
        const std::uint32_t xb = bitsOf (x);
        for (const auto& hard : hardCases)
            if (hard.input == xb)
                return floatFromBits (hard.result);
    }
    return static_cast<float> (y);
}

// 2^(k/128) (1 + p), for |p| < 2^-7, with a normal double result: the power
// of two k >> 7 is added to the exponent field.
inline double scaledStep (int k, double p)
{
    const HiLo& step = kExp2Steps[k & 127];
    const double y = step.hi + (step.hi * p + step.lo);
    return doubleFromBits (bitsOf (y) + (static_cast<std::uint64_t> (static_cast<std::int64_t> (k >> 7)) << 52));
}

// b^x for a double x within the float exponent range: x = k log_b(2)/128 + r,
// with log_b(2)/128 = stepHi + stepLo and stepHi short enough that k stepHi is
// exact; then b^x = 2^(k/128) e^(r ln b), e^(r ln b) - 1 from its Taylor
// series c1 r + ... + c5 r^5 (|r ln b| <= ln 2 / 256).
struct ExpBase
{
    double stepsPerUnit, stepHi, stepLo;
    double c1, c2, c3, c4, c5;
};

// c1 r + ... + c5 r^5, in pairs (Estrin's scheme) for a short dependency chain.
// The kernels are templates so that CrMathPairs.h runs the same operations on
// two lanes at once.
template <typename Real>
inline Real expSeries (Real r, const ExpBase& b)
{
    const Real r2 = r * r;
    return r * ((b.c1 + b.c2 * r) + r2 * ((b.c3 + b.c4 * r) + r2 * b.c5));
}

inline double expOf (double x, const ExpBase& b)
{
    const double kd = roundToInteger (x * b.stepsPerUnit);
    const double r = (x - kd * b.stepHi) - kd * b.stepLo;
    return scaledStep (static_cast<int> (kd), expSeries (r, b));
}

inline constexpr ExpBase kBaseE = {
    0x1.71547652b82fep+7, 0x1.62e42fefa0000p-8, 0x1.cf79abc9e3b3ap-47, 1.0, 0.5,
    0x1.5555555555555p-3, 0x1.5555555555555p-5, 0x1.1111111111111p-7,
};

// Base 2: x - k/128 is exact, so the reduction needs no second step.
inline constexpr ExpBase kBase2 = {
    128.0,
    0x1p-7,
    0.0,
    0x1.62e42fefa39efp-1,
    0x1.ebfbdff82c58fp-3,
    0x1.c6b08d704a0c0p-5,
    0x1.3b2ab6fba4e77p-7,
    0x1.5d87fe78a6731p-10,
};

inline constexpr ExpBase kBase10 = {
    0x1.a934f0979a371p+8, 0x1.34413509f0000p-9, 0x1.e7fbcc47c4acdp-47, 0x1.26bb1bbb55516p+1,
    0x1.53524c73cea69p+1, 0x1.0470591de2ca4p+1, 0x1.2bd7609fd98c4p+0,  0x1.1429ffd1d4d76p-1,
};

// x limited to [lo, hi]; NaN is left to the caller.
inline double clampTo (double x, double lo, double hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// |x| = q pi/2 + r with |r| <= pi/4 (a hair more at the edges); returns r and
// sets q to the quadrant (mod 4). absBits: the bits of a finite |x|.
inline double reduceQuadrant (std::uint32_t absBits, int& q)
{
    if (absBits < 0x3F490FDBu) // below pi/4
    {
        q = 0;
        return static_cast<double> (floatFromBits (absBits));
    }

    if (absBits < 0x48000000u) // below 2^17: pi/2 in three parts, each k p exact
    {
        const double x = static_cast<double> (floatFromBits (absBits));
        const double kd = roundToInteger (x * 0x1.45f306dc9c883p-1);
        q = static_cast<int> (kd) & 3;
        return ((x - kd * 0x1.921fb54400000p+0) - kd * 0x1.0b4611a600000p-34) - kd * 0x1.3198a2e037073p-69;
    }

    // Larger: |x| = m 2^e. Bits of 2/pi before bit e - 1 only add multiples of 4 to
    // |x| 2/pi, so a 128-bit window from there gives the quadrant and 126
    // bits of the fraction; the bits left off weigh less than 2^-102.
    const int e = static_cast<int> (absBits >> 23) - 150;
    const std::uint64_t m = (absBits & 0x7FFFFFu) | 0x800000u;
    const int start = e + 62; // position of bit e - 1 in kTwoOverPiBits
    const int word = start >> 6;
    const int shift = start & 63;
    const auto* bits = kTwoOverPiBits;
    const std::uint64_t hi = (bits[word] << shift) | ((bits[word + 1] >> 1) >> (63 - shift));
    const std::uint64_t lo = (bits[word + 1] << shift) | ((bits[word + 2] >> 1) >> (63 - shift));

    // m (hi:lo) 2^-126: quadrant in bits 126-127, fraction below.
    const u128 productLo = static_cast<u128> (m) * lo;
    const u128 productHi = static_cast<u128> (m) * hi;
    const u128 middle = (productLo >> 64) + static_cast<std::uint64_t> (productHi);
    const auto p1 = static_cast<std::uint64_t> (middle);
    const auto p0 = static_cast<std::uint64_t> (productLo);

    q = static_cast<int> (p1 >> 62);
    u128 fraction = (static_cast<u128> (p1) << 66) | (static_cast<u128> (p0) << 2); // times 2^128
    double sign = 1.0;
    if ((fraction >> 127) != 0)
    {
        q = (q + 1) & 3;
        fraction = -fraction;
        sign = -1.0;
    }

    const double f = static_cast<double> (fraction) * 0x1p-128;
    return sign * (f * 0x1.921fb54442d18p+0);
}

// tanh a for |a| < 2^-5, Taylor series to a^11.
template <typename Real>
inline Real tanhSeries (Real a)
{
    const Real z = a * a;
    return a
           + a * z
                 * (-0x1.5555555555555p-2
                    + z
                          * (0x1.1111111111111p-3
                             + z * (-0x1.ba1ba1ba1ba1cp-5 + z * (0x1.664f4882c10fap-6 + z * -0x1.226e355e6c23dp-7))));
}

// sin r and cos r for |r| <= pi/4 (Taylor series to r^17 and r^16).
template <typename Real>
inline Real sinKernel (Real r)
{
    const Real z = r * r;
    const Real z2 = z * z;
    const Real z4 = z2 * z2;
    const Real s =
        ((-0x1.5555555555555p-3 + 0x1.1111111111111p-7 * z) + z2 * (-0x1.a01a01a01a01ap-13 + 0x1.71de3a556c734p-19 * z))
        + z4
              * ((-0x1.ae64567f544e4p-26 + 0x1.6124613a86d09p-33 * z)
                 + z2 * (-0x1.ae7f3e733b81fp-41 + 0x1.952c77030ad4ap-49 * z));
    return r + r * z * s;
}

template <typename Real>
inline Real cosKernel (Real r)
{
    const Real z = r * r;
    const Real z2 = z * z;
    const Real z4 = z2 * z2;
    const Real c = ((-0.5 + 0x1.5555555555555p-5 * z) + z2 * (-0x1.6c16c16c16c17p-10 + 0x1.a01a01a01a01ap-16 * z))
                   + z4
                         * ((-0x1.27e4fb7789f5cp-22 + 0x1.1eed8eff8d898p-29 * z)
                            + z2 * (-0x1.93974a8c07c9dp-37 + 0x1.ae7f3e733b81fp-45 * z));
    return 1.0 + z * c;
}

// The inputs that round the wrong way from the double evaluation, as found by
// scripts/check-math.sh, with their correctly rounded results.
inline constexpr HardCase kExpHardCases[1] = { { 0x7FFFFFFFu, 0x7FFFFFFFu } }; // none
inline constexpr HardCase kExp2HardCases[2] = { { 0x3B429D37u, 0x3F804385u }, { 0xBCF3A937u, 0x3F7AC6B1u } };
inline constexpr HardCase kExp10HardCases[1] = { { 0x7FFFFFFFu, 0x7FFFFFFFu } }; // none
inline constexpr HardCase kLog2HardCases[1] = { { 0x7FFFFFFFu, 0x7FFFFFFFu } }; // none
inline constexpr HardCase kTanhHardCases[1] = { { 0x7FFFFFFFu, 0x7FFFFFFFu } }; // none
inline constexpr HardCase kCosHardCases[4] = {
    { 0x5F18B878u, 0x3F7F14BBu },
    { 0xDF18B878u, 0x3F7F14BBu },
    { 0x6115CB11u, 0x3F78142Fu },
    { 0xE115CB11u, 0x3F78142Fu },
};
inline constexpr HardCase kSinHardCases[2] = { { 0x46199998u, 0xBEB1FA5Du }, { 0xC6199998u, 0x3EB1FA5Du } };
inline constexpr HardCase kTanHardCases[1] = { { 0x7FFFFFFFu, 0x7FFFFFFFu } }; // none
} // namespace detail

// Each function below takes and gives what the C library's namesake with an
// f suffix does, NaN and infinities included, without setting errno.

// e^x
inline float exp (float x)
{
    if (detail::isNaN (x))
        return x + x;
    return detail::finish (detail::expOf (detail::clampTo (x, -105.0, 90.0), detail::kBaseE), x, detail::kExpHardCases);
}

// 2^x
inline float exp2 (float x)
{
    if (detail::isNaN (x))
        return x + x;
    return detail::finish (detail::expOf (detail::clampTo (x, -151.0, 129.0), detail::kBase2), x,
                           detail::kExp2HardCases);
}

// 10^x, which is also pow (10, x).
inline float exp10 (float x)
{
    if (detail::isNaN (x))
        return x + x;
    return detail::finish (detail::expOf (detail::clampTo (x, -46.0, 39.5), detail::kBase10), x,
                           detail::kExp10HardCases);
}

// log2 x
inline float log2 (float x)
{
    std::uint32_t b = detail::bitsOf (x);
    int e = 0;
    if (b - 0x00800000u >= 0x7F000000u) // not a positive normal finite float
    {
        if ((b & 0x7FFFFFFFu) == 0)
            return -detail::floatFromBits (0x7F800000u);
        if (b >= 0x7F800000u) // NaN, +infinity or negative
            return b == 0x7F800000u ? x : (x - x) / (x - x);
        b = detail::bitsOf (x * 0x1p23f); // subnormal: scale up exactly
        e = -23;
    }

    e += static_cast<int> (b >> 23) - 127;
    const std::uint32_t mantissa = b & 0x7FFFFFu;
    const auto& step = detail::kLog2Steps[(mantissa + 0x8000u) >> 16];
    const double m = static_cast<double> (detail::floatFromBits (mantissa | 0x3F800000u));
    const double r = m * step.c - 1.0; // exact, |r| < 2^-7

    // log2(1 + r), Taylor series to r^8, in pairs.
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double p =
        r
        * (((0x1.71547652b82fep+0 - 0x1.71547652b82fep-1 * r) + r2 * (0x1.ec709dc3a03fdp-2 - 0x1.71547652b82fep-2 * r))
           + r4
                 * ((0x1.2776c50ef9bfep-2 - 0x1.ec709dc3a03fdp-3 * r)
                    + r2 * (0x1.a61762a7aded9p-3 - 0x1.71547652b82fep-3 * r)));
    const double y = (static_cast<double> (e) + step.hi) + (step.lo + p);
    return detail::finish (y, x, detail::kLog2HardCases);
}

// tanh x
inline float tanh (float x)
{
    const double a = detail::absolute (x);
    double y;
    if (! (a < 9.5))
    {
        if (detail::isNaN (x))
            return x + x;
        y = 1.0; // tanh rounds to 1 from 9.02 on
    }
    else if (a < 0x1p-5)
    {
        y = detail::tanhSeries (a);
    }
    else
    {
        // tanh a = E / (E + 2) with E = e^(2a) - 1; 2^(k/128) - 1 is exact.
        const double t = 2.0 * a;
        const auto& b = detail::kBaseE;
        const double kd = detail::roundToInteger (t * b.stepsPerUnit);
        const double r = (t - kd * b.stepHi) - kd * b.stepLo;
        const double p = detail::expSeries (r, b);
        const int k = static_cast<int> (kd);
        const detail::HiLo& step = detail::kExp2Steps[k & 127];
        const double scale = detail::powerOfTwo (k >> 7);
        const double em1 = (step.hi * scale - 1.0) + (step.hi * p + step.lo) * scale;
        y = em1 / (em1 + 2.0);
    }
    return detail::finish (detail::isNegative (x) ? -y : y, x, detail::kTanhHardCases);
}

// cos x
inline float cos (float x)
{
    const std::uint32_t absBits = detail::bitsOf (x) & 0x7FFFFFFFu;
    if (absBits >= 0x7F800000u)
        return x - x; // NaN for NaN and infinities
    int q = 0;
    const double r = detail::reduceQuadrant (absBits, q);
    const double y = (q & 1) != 0 ? detail::sinKernel (r) : detail::cosKernel (r);
    return detail::finish (((q + 1) & 2) != 0 ? -y : y, x, detail::kCosHardCases);
}

// sin x
inline float sin (float x)
{
    const std::uint32_t absBits = detail::bitsOf (x) & 0x7FFFFFFFu;
    if (absBits >= 0x7F800000u)
        return x - x;
    int q = 0;
    const double r = detail::reduceQuadrant (absBits, q);
    double y = (q & 1) != 0 ? detail::cosKernel (r) : detail::sinKernel (r);
    if ((q & 2) != 0)
        y = -y;
    return detail::finish (detail::isNegative (x) ? -y : y, x, detail::kSinHardCases);
}

// tan x
inline float tan (float x)
{
    const std::uint32_t absBits = detail::bitsOf (x) & 0x7FFFFFFFu;
    if (absBits >= 0x7F800000u)
        return x - x;
    int q = 0;
    const double r = detail::reduceQuadrant (absBits, q);
    const double s = detail::sinKernel (r);
    const double c = detail::cosKernel (r);
    const double y = (q & 1) != 0 ? -c / s : s / c;
    return detail::finish (detail::isNegative (x) ? -y : y, x, detail::kTanHardCases);
}

} // namespace quib::cr
