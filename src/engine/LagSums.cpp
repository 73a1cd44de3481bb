#include "engine/LagSums.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUIB_LAGSUMS_X86 1
#else
#define QUIB_LAGSUMS_X86 0
#endif

// This file is built with floating-point contraction off: a fused multiply-add
// would round (past − x)² + sum once instead of twice and change the sums.

namespace quib::lagsums
{

namespace
{
void accumulatePortable (double* __restrict sums, const double* __restrict past, double x, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const double d = past[i] - x;
        sums[i] += d * d;
    }
}

#if QUIB_LAGSUMS_X86
__attribute__ ((target ("avx2"))) void accumulateAvx2 (double* __restrict sums, const double* __restrict past, double x,
                                                       int count)
{
    const __m256d vx = _mm256_set1_pd (x);
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256d d0 = _mm256_sub_pd (_mm256_loadu_pd (past + i), vx);
        const __m256d d1 = _mm256_sub_pd (_mm256_loadu_pd (past + i + 4), vx);
        _mm256_storeu_pd (sums + i, _mm256_add_pd (_mm256_loadu_pd (sums + i), _mm256_mul_pd (d0, d0)));
        _mm256_storeu_pd (sums + i + 4, _mm256_add_pd (_mm256_loadu_pd (sums + i + 4), _mm256_mul_pd (d1, d1)));
    }
    for (; i < count; ++i)
    {
        const double d = past[i] - x;
        sums[i] += d * d;
    }
}

__attribute__ ((target ("avx512f"))) void accumulateAvx512 (double* __restrict sums, const double* __restrict past,
                                                            double x, int count)
{
    const __m512d vx = _mm512_set1_pd (x);
    int i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m512d d0 = _mm512_sub_pd (_mm512_loadu_pd (past + i), vx);
        const __m512d d1 = _mm512_sub_pd (_mm512_loadu_pd (past + i + 8), vx);
        _mm512_storeu_pd (sums + i, _mm512_add_pd (_mm512_loadu_pd (sums + i), _mm512_mul_pd (d0, d0)));
        _mm512_storeu_pd (sums + i + 8, _mm512_add_pd (_mm512_loadu_pd (sums + i + 8), _mm512_mul_pd (d1, d1)));
    }
    // The tail, at most 15 lags, in masked lanes: lanes outside the mask are
    // neither read nor written.
    for (; i < count; i += 8)
    {
        const int left = count - i;
        const auto mask = static_cast<__mmask8> (left >= 8 ? 0xFF : (1u << left) - 1u);
        const __m512d d = _mm512_sub_pd (_mm512_maskz_loadu_pd (mask, past + i), vx);
        _mm512_mask_storeu_pd (sums + i, mask,
                               _mm512_add_pd (_mm512_maskz_loadu_pd (mask, sums + i), _mm512_mul_pd (d, d)));
    }
}
#endif

Path findFastestPath()
{
    if (isSupported (Path::avx512))
        return Path::avx512;
    if (isSupported (Path::avx2))
        return Path::avx2;
    return Path::portable;
}
} // namespace

bool isSupported (Path path)
{
#if QUIB_LAGSUMS_X86
    __builtin_cpu_init();
#endif
    switch (path)
    {
        case Path::portable:
            return true;
#if QUIB_LAGSUMS_X86
        case Path::avx2:
            return __builtin_cpu_supports ("avx2") != 0;
        case Path::avx512:
            return __builtin_cpu_supports ("avx512f") != 0;
#else
        case Path::avx2:
        case Path::avx512:
            return false;
#endif
    }
    return false;
}

Kernel kernelFor (Path path)
{
#if QUIB_LAGSUMS_X86
    if (isSupported (path))
    {
        if (path == Path::avx512)
            return accumulateAvx512;
        if (path == Path::avx2)
            return accumulateAvx2;
    }
#endif
    return accumulatePortable;
}

Path fastestPath()
{
    static const Path fastest = findFastestPath();
    return fastest;
}

} // namespace quib::lagsums
