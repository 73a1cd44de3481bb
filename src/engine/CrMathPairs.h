#pragma once

// Two evaluations at once of the engine's own tanh, exp2 and cos (CrMath.h),
// for the left and right drive, the pitch ratio with the voice's frequency,
// and the pitch shifter's two window gains: the same IEEE
// operations in the same order on both lanes of an SSE2 register (every
// x86-64 has it), so each result has the bits of the one-at-a-time function.
// A lane the pair does not cover (NaN, a near tie, a huge cosine argument)
// goes through the one-at-a-time function instead.

#include "engine/CrMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quib::cr
{
struct FloatPair
{
    float first, second;
};

#if defined(__SSE2__)
namespace detail
{
// Two doubles, with the arithmetic the kernels of CrMath.h use.
struct Lanes
{
    __m128d v;
};

inline Lanes operator+ (Lanes a, Lanes b)
{
    return { _mm_add_pd (a.v, b.v) };
}
inline Lanes operator* (Lanes a, Lanes b)
{
    return { _mm_mul_pd (a.v, b.v) };
}
inline Lanes operator+ (double a, Lanes b)
{
    return { _mm_add_pd (_mm_set1_pd (a), b.v) };
}
inline Lanes operator* (double a, Lanes b)
{
    return { _mm_mul_pd (_mm_set1_pd (a), b.v) };
}
inline Lanes operator* (Lanes a, double b)
{
    return { _mm_mul_pd (a.v, _mm_set1_pd (b)) };
}
inline Lanes operator- (Lanes a, Lanes b)
{
    return { _mm_sub_pd (a.v, b.v) };
}
inline Lanes operator/ (Lanes a, Lanes b)
{
    return { _mm_div_pd (a.v, b.v) };
}

inline Lanes lanes (double x)
{
    return { _mm_set1_pd (x) };
}

inline Lanes select (__m128d mask, Lanes ifTrue, Lanes ifFalse)
{
    return { _mm_or_pd (_mm_and_pd (mask, ifTrue.v), _mm_andnot_pd (mask, ifFalse.v)) };
}

// x rounded to an integer as roundToInteger does; k gets it as an integer.
inline Lanes roundToIntegers (Lanes x, __m128i& k)
{
    const __m128d shifter = _mm_set1_pd (0x1.8p52);
    const __m128d shifted = _mm_add_pd (x.v, shifter);
    k = _mm_sub_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (shifter));
    return { _mm_sub_pd (shifted, shifter) };
}

// 2^((k mod 128)/128) as hi and lo parts, for the k in each lane.
inline void stepsFor (__m128i k, Lanes& hi, Lanes& lo)
{
    const int k0 = _mm_cvtsi128_si32 (k) & 127;
    const int k1 = _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (k, k)) & 127;
    hi.v = _mm_set_pd (kExp2Steps[k1].hi, kExp2Steps[k0].hi);
    lo.v = _mm_set_pd (kExp2Steps[k1].lo, kExp2Steps[k0].lo);
}

// Rounds both lanes to float; false when either lies near a tie or below
// the normal floats (nearTie's test, on both lanes at once).
inline bool finishPair (Lanes y, FloatPair& out)
{
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), y.v);
    const __m128i low = _mm_and_si128 (_mm_castpd_si128 (magnitude), _mm_set1_epi64x (0x1FFFFFFF));
    // low - 2^28 + 64 in [0, 128] when near a tie; as signed 32-bit values,
    // shifted by 2^31 so that a signed comparison orders them unsigned.
    const __m128i offset =
        _mm_add_epi32 (low, _mm_set1_epi64x (static_cast<std::int64_t> (0x80000000u - 0x10000000u + 64u)));
    const __m128i outside = _mm_cmpgt_epi32 (offset, _mm_set1_epi32 (static_cast<int> (0x80000000u + 128u)));
    const int farLanes = _mm_movemask_pd (_mm_castsi128_pd (_mm_shuffle_epi32 (outside, _MM_SHUFFLE (2, 2, 0, 0))));
    const int normalLanes = _mm_movemask_pd (_mm_cmpge_pd (magnitude, _mm_set1_pd (0x1p-126)));
    if ((farLanes & normalLanes) != 3)
        return false;
    alignas (16) float rounded[4];
    _mm_store_ps (rounded, _mm_cvtpd_ps (y.v));
    out = { rounded[0], rounded[1] };
    return true;
}
} // namespace detail
#endif

// { tanh (a), tanh (b) }
inline FloatPair tanhPair (float a, float b)
{
#if defined(__SSE2__)
    if (! detail::isNaN (a) && ! detail::isNaN (b))
    {
        using namespace detail;
        const __m128d signBit = _mm_set1_pd (-0.0);
        const __m128d x = _mm_set_pd (static_cast<double> (b), static_cast<double> (a));
        const Lanes ax { _mm_andnot_pd (signBit, x) };

        // Both branches of tanh on both lanes, the main one for a held inside
        // the range where it is used.
        const Lanes am { _mm_min_pd (_mm_max_pd (ax.v, _mm_set1_pd (0x1p-5)), _mm_set1_pd (9.5)) };
        const Lanes t = am + am;
        const auto& e = kBaseE;
        __m128i k; // >= 0 here
        const Lanes kd = roundToIntegers (t * e.stepsPerUnit, k);
        const Lanes r = (t - kd * e.stepHi) - kd * e.stepLo;
        const Lanes p = expSeries (r, e);
        Lanes hi, lo;
        stepsFor (k, hi, lo);
        const Lanes scale { _mm_castsi128_pd (
            _mm_slli_epi64 (_mm_add_epi64 (_mm_srli_epi64 (k, 7), _mm_set1_epi64x (1023)), 52)) };
        const Lanes em1 = (hi * scale - lanes (1.0)) + (hi * p + lo) * scale;
        const Lanes main = em1 / (em1 + lanes (2.0));

        const __m128d small = _mm_cmplt_pd (ax.v, _mm_set1_pd (0x1p-5));
        Lanes y = _mm_movemask_pd (small) == 0 ? main : select (small, tanhSeries (ax), main);
        y = select (_mm_cmplt_pd (ax.v, _mm_set1_pd (9.5)), y, lanes (1.0));
        y.v = _mm_or_pd (y.v, _mm_and_pd (x, signBit));

        FloatPair out;
        if (finishPair (y, out))
            return out;
    }
#endif
    return { tanh (a), tanh (b) };
}

// { exp2 (a), exp2 (b) }
inline FloatPair exp2Pair (float a, float b)
{
#if defined(__SSE2__)
    if (! detail::isNaN (a) && ! detail::isNaN (b))
    {
        using namespace detail;
        const Lanes x { _mm_min_pd (
            _mm_max_pd (_mm_set_pd (static_cast<double> (b), static_cast<double> (a)), _mm_set1_pd (-151.0)),
            _mm_set1_pd (129.0)) };
        const auto& e = kBase2;
        __m128i k;
        const Lanes kd = roundToIntegers (x * e.stepsPerUnit, k);
        const Lanes r = (x - kd * e.stepHi) - kd * e.stepLo;
        const Lanes p = expSeries (r, e);
        Lanes hi, lo;
        stepsFor (k, hi, lo);
        Lanes y = hi + (hi * p + lo);
        // k >> 7 into the exponent field: |k| < 2^31, so an arithmetic shift of
        // each 32-bit half leaves every 64-bit lane holding k >> 7.
        const __m128i power = _mm_slli_epi64 (_mm_srai_epi32 (k, 7), 52);
        y.v = _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (y.v), power));

        FloatPair out;
        if (finishPair (y, out))
            return out;
    }
#endif
    return { exp2 (a), exp2 (b) };
}

// { cos (a), cos (b) }
inline FloatPair cosPair (float a, float b)
{
#if defined(__SSE2__)
    // Both below 2^17 (so neither is NaN): the three-part reduction, which for
    // |x| < pi/4 leaves x as it is, as the one-at-a-time function does.
    if ((detail::bitsOf (a) & 0x7FFFFFFFu) < 0x48000000u && (detail::bitsOf (b) & 0x7FFFFFFFu) < 0x48000000u)
    {
        using namespace detail;
        const Lanes x { _mm_andnot_pd (_mm_set1_pd (-0.0),
                                       _mm_set_pd (static_cast<double> (b), static_cast<double> (a))) };
        __m128i q;
        const Lanes kd = roundToIntegers (x * 0x1.45f306dc9c883p-1, q);
        const Lanes r = ((x - kd * 0x1.921fb54400000p+0) - kd * 0x1.0b4611a600000p-34) - kd * 0x1.3198a2e037073p-69;

        // Quadrant q: an odd one takes the sine; 1 and 2 are negative.
        const __m128i odd = _mm_sub_epi64 (_mm_setzero_si128(), _mm_and_si128 (q, _mm_set1_epi64x (1)));
        const __m128i negative =
            _mm_slli_epi64 (_mm_and_si128 (_mm_add_epi64 (q, _mm_set1_epi64x (1)), _mm_set1_epi64x (2)), 62);
        const int oddLanes = _mm_movemask_pd (_mm_castsi128_pd (odd));
        Lanes y = oddLanes == 0   ? cosKernel (r)
                  : oddLanes == 3 ? sinKernel (r)
                                  : select (_mm_castsi128_pd (odd), sinKernel (r), cosKernel (r));
        y.v = _mm_xor_pd (y.v, _mm_castsi128_pd (negative));

        FloatPair out;
        if (finishPair (y, out))
            return out;
    }
#endif
    return { cos (a), cos (b) };
}

} // namespace quib::cr
