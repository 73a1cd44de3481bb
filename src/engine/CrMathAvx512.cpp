// Eight evaluations at once of the engine's own tanh, cos and exp2
// (CrMath.h) in the lanes of an AVX-512 register: the operations of
// CrMathPairs.h, lane for lane, so that each result has the bits of the
// one-at-a-time function. A lane this form does not cover (NaN, a near tie,
// a result below the normal floats, a huge cosine argument) is marked for
// the one-at-a-time function, which CrMathWide.cpp then runs.
//
// This file alone is compiled for AVX-512F, and only runs where the CPU has
// it. Everything it defines has internal linkage except the three entry
// points, and it calls no inline function of another file's, so none of its
// AVX-512 code can stand in for another file's copy of a shared function.

#if defined(__x86_64__) && defined(__AVX512F__)

// GCC 12's AVX-512 intrinsics fill their unused merge operands with a
// deliberately uninitialised value, which its own -Wuninitialized then
// reports where they are inlined (GCC bug 105593, mended in GCC 13).
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstdint>

#include "engine/CrMath.h"
#include "engine/CrMathWide.h"

namespace quib::cr::wide::avx512
{
namespace
{
// Eight doubles, with the arithmetic the kernels of CrMath.h use.
struct Lanes
{
    __m512d v;
};

Lanes operator+ (Lanes a, Lanes b)
{
    return { _mm512_add_pd (a.v, b.v) };
}
Lanes operator* (Lanes a, Lanes b)
{
    return { _mm512_mul_pd (a.v, b.v) };
}
Lanes operator+ (double a, Lanes b)
{
    return { _mm512_add_pd (_mm512_set1_pd (a), b.v) };
}
Lanes operator* (double a, Lanes b)
{
    return { _mm512_mul_pd (_mm512_set1_pd (a), b.v) };
}
Lanes operator* (Lanes a, double b)
{
    return { _mm512_mul_pd (a.v, _mm512_set1_pd (b)) };
}
Lanes operator- (Lanes a, Lanes b)
{
    return { _mm512_sub_pd (a.v, b.v) };
}
Lanes operator/ (Lanes a, Lanes b)
{
    return { _mm512_div_pd (a.v, b.v) };
}

Lanes lanes (double x)
{
    return { _mm512_set1_pd (x) };
}

Lanes absoluteOf (Lanes x)
{
    return { _mm512_castsi512_pd (
        _mm512_and_si512 (_mm512_castpd_si512 (x.v), _mm512_set1_epi64 (0x7FFFFFFFFFFFFFFFll))) };
}

// x rounded to an integer as roundToInteger does; k gets it as an integer.
Lanes roundToIntegers (Lanes x, __m512i& k)
{
    const __m512d shifter = _mm512_set1_pd (0x1.8p52);
    const __m512d shifted = _mm512_add_pd (x.v, shifter);
    k = _mm512_sub_epi64 (_mm512_castpd_si512 (shifted), _mm512_castpd_si512 (shifter));
    return { _mm512_sub_pd (shifted, shifter) };
}

// 2^((k mod 128)/128) as hi and lo parts, for the k in each lane.
void stepsFor (__m512i k, Lanes& hi, Lanes& lo)
{
    static_assert (sizeof (detail::HiLo) == 2 * sizeof (double), "the steps are pairs of doubles");
    const auto* table = reinterpret_cast<const double*> (detail::kExp2Steps);
    const __m512i at = _mm512_slli_epi64 (_mm512_and_si512 (k, _mm512_set1_epi64 (127)), 1);
    hi.v = _mm512_i64gather_pd (at, table, 8);
    lo.v = _mm512_i64gather_pd (_mm512_add_epi64 (at, _mm512_set1_epi64 (1)), table, 8);
}

// Rounds the lanes to float; the lanes that lie near a tie or below the
// normal floats (nearTie's test), and those in `also`, are marked in the result.
__mmask8 finishLanes (Lanes y, __mmask8 also, float* out)
{
    const __m512i magnitude = _mm512_and_si512 (_mm512_castpd_si512 (y.v), _mm512_set1_epi64 (0x7FFFFFFFFFFFFFFFll));
    const __m512i low = _mm512_sub_epi64 (_mm512_and_si512 (magnitude, _mm512_set1_epi64 (0x1FFFFFFF)),
                                          _mm512_set1_epi64 (0x10000000 - 64));
    const __mmask8 nearTie = _mm512_cmple_epu64_mask (low, _mm512_set1_epi64 (128));
    const __mmask8 belowNormal =
        _mm512_cmp_pd_mask (_mm512_castsi512_pd (magnitude), _mm512_set1_pd (0x1p-126), _CMP_NGE_UQ);
    _mm256_storeu_ps (out, _mm512_cvtpd_ps (y.v));
    return static_cast<__mmask8> (nearTie | belowNormal | also);
}

Lanes loadLanes (const float* x)
{
    return { _mm512_cvtps_pd (_mm256_loadu_ps (x)) };
}

__mmask8 isNaN (Lanes x)
{
    return _mm512_cmp_pd_mask (x.v, x.v, _CMP_UNORD_Q);
}

__mmask8 tanhLanes (const float* in, float* out)
{
    const Lanes x = loadLanes (in);
    const Lanes ax = absoluteOf (x);

    // Both branches of tanh on all lanes, the main one for a held inside the
    // range where it is used.
    const Lanes am { _mm512_min_pd (_mm512_max_pd (ax.v, _mm512_set1_pd (0x1p-5)), _mm512_set1_pd (9.5)) };
    const Lanes t = am + am;
    const auto& e = detail::kBaseE;
    __m512i k; // >= 0 here
    const Lanes kd = roundToIntegers (t * e.stepsPerUnit, k);
    const Lanes r = (t - kd * e.stepHi) - kd * e.stepLo;
    const Lanes p = detail::expSeries (r, e);
    Lanes hi, lo;
    stepsFor (k, hi, lo);
    const Lanes scale { _mm512_castsi512_pd (
        _mm512_slli_epi64 (_mm512_add_epi64 (_mm512_srli_epi64 (k, 7), _mm512_set1_epi64 (1023)), 52)) };
    const Lanes em1 = (hi * scale - lanes (1.0)) + (hi * p + lo) * scale;
    const Lanes main = em1 / (em1 + lanes (2.0));

    const __mmask8 small = _mm512_cmp_pd_mask (ax.v, _mm512_set1_pd (0x1p-5), _CMP_LT_OQ);
    Lanes y = main;
    if (small != 0)
        y.v = _mm512_mask_blend_pd (small, main.v, detail::tanhSeries (ax).v);
    const __mmask8 inside = _mm512_cmp_pd_mask (ax.v, _mm512_set1_pd (9.5), _CMP_LT_OQ);
    y.v = _mm512_mask_blend_pd (inside, _mm512_set1_pd (1.0), y.v);
    y.v = _mm512_castsi512_pd (_mm512_or_si512 (
        _mm512_castpd_si512 (y.v),
        _mm512_and_si512 (_mm512_castpd_si512 (x.v), _mm512_set1_epi64 (static_cast<long long> (1ull << 63)))));
    return finishLanes (y, isNaN (x), out);
}

__mmask8 exp2Lanes (const float* in, float* out)
{
    const Lanes raw = loadLanes (in);
    const Lanes x { _mm512_min_pd (_mm512_max_pd (raw.v, _mm512_set1_pd (-151.0)), _mm512_set1_pd (129.0)) };
    const auto& e = detail::kBase2;
    __m512i k;
    const Lanes kd = roundToIntegers (x * e.stepsPerUnit, k);
    const Lanes r = (x - kd * e.stepHi) - kd * e.stepLo;
    const Lanes p = detail::expSeries (r, e);
    Lanes hi, lo;
    stepsFor (k, hi, lo);
    Lanes y = hi + (hi * p + lo);
    const __m512i power = _mm512_slli_epi64 (_mm512_srai_epi64 (k, 7), 52);
    y.v = _mm512_castsi512_pd (_mm512_add_epi64 (_mm512_castpd_si512 (y.v), power));
    return finishLanes (y, isNaN (raw), out);
}

__mmask8 cosLanes (const float* in, float* out)
{
    const Lanes raw = loadLanes (in);
    const Lanes x = absoluteOf (raw);
    // At or above 2^17 (NaN included) the one-at-a-time function reduces.
    const __mmask8 large = _mm512_cmp_pd_mask (x.v, _mm512_set1_pd (0x1p17), _CMP_NLT_UQ);
    __m512i q;
    const Lanes kd = roundToIntegers (x * 0x1.45f306dc9c883p-1, q);
    const Lanes r = ((x - kd * 0x1.921fb54400000p+0) - kd * 0x1.0b4611a600000p-34) - kd * 0x1.3198a2e037073p-69;

    // Quadrant q: an odd one takes the sine; 1 and 2 are negative.
    const __mmask8 odd = _mm512_test_epi64_mask (q, _mm512_set1_epi64 (1));
    Lanes y;
    if (odd == 0)
        y = detail::cosKernel (r);
    else if (odd == 0xFF)
        y = detail::sinKernel (r);
    else
        y.v = _mm512_mask_blend_pd (odd, detail::cosKernel (r).v, detail::sinKernel (r).v);
    const __m512i negative =
        _mm512_slli_epi64 (_mm512_and_si512 (_mm512_add_epi64 (q, _mm512_set1_epi64 (1)), _mm512_set1_epi64 (2)), 62);
    y.v = _mm512_castsi512_pd (_mm512_xor_si512 (_mm512_castpd_si512 (y.v), negative));
    return finishLanes (y, large, out);
}

template <typename Kernel>
std::uint64_t overLanes (const float* x, float* y, int n, Kernel&& kernel)
{
    // Eight at a time; a short tail goes through a padded copy.
    std::uint64_t redo = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8)
        redo |= static_cast<std::uint64_t> (kernel (x + i, y + i)) << i;
    if (i < n)
    {
        float in[8] = {}, out[8];
        for (int j = 0; j < n - i; ++j)
            in[j] = x[i + j];
        const auto tail = static_cast<std::uint64_t> (kernel (in, out)) & ((1ull << (n - i)) - 1u);
        for (int j = 0; j < n - i; ++j)
            y[i + j] = out[j];
        redo |= tail << i;
    }
    return redo;
}
} // namespace

std::uint64_t tanh (const float* x, float* y, int n)
{
    return overLanes (x, y, n, tanhLanes);
}

std::uint64_t cos (const float* x, float* y, int n)
{
    return overLanes (x, y, n, cosLanes);
}

std::uint64_t exp2 (const float* x, float* y, int n)
{
    return overLanes (x, y, n, exp2Lanes);
}
} // namespace quib::cr::wide::avx512

#endif
