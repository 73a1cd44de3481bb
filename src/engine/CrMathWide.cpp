/*
 * Applies the engine's tanh, cos and exp2 across arrays, in calls of at most 64 values. Some
 * builds include the AVX-512 forms. In those builds, when the CPU reports AVX-512F, each call goes
 * to the eight-lane form, and the lanes it flags are recomputed with the one-at-a-time function.
 * Otherwise the values go two at a time through the pair functions, and an odd last value is done
 * alone. The CPU check runs once and its answer is kept.
 */
#include "engine/CrMathWide.h"

#include <algorithm>

#include "engine/CrMath.h"
#include "engine/CrMathPairs.h"

// The build defines QUIB_AVX512_LANES where it compiles CrMathAvx512.cpp for AVX-512F.
#if defined(QUIB_AVX512_LANES)
#define QUIB_WIDE_AVX512 1
#else
#define QUIB_WIDE_AVX512 0
#endif

namespace quib::cr::wide
{
namespace
{
// 64 matches the width of the uint64_t redo mask, one bit per value of a call.
constexpr int kLanesPerCall = 64;

// f over x in calls of up to 64 values: the eight-lane form, with the lanes
// it leaves redone one at a time; or pairs.
template <typename EightLanes, typename Pair, typename One>
void over (const float* x, float* y, int n, EightLanes eightLanes, Pair pair, One one)
{
    for (int start = 0; start < n; start += kLanesPerCall)
    {
        const int count = std::min (kLanesPerCall, n - start);
        const float* in = x + start;
        float* out = y + start;
#if QUIB_WIDE_AVX512
        if (hasEightLanes())
        {
            // Clearing the lowest set bit on each pass visits each flagged lane once; e.g. redo =
            // 0b1010 redoes lane 1, then lane 3.
            for (std::uint64_t redo = eightLanes (in, out, count); redo != 0; redo &= redo - 1)
            {
                const int i = __builtin_ctzll (redo);
                out[i] = one (in[i]);
            }
            continue;
        }
#else
        (void) eightLanes;
#endif
        int i = 0;
        for (; i + 2 <= count; i += 2)
        {
            const FloatPair both = pair (in[i], in[i + 1]);
            out[i] = both.first;
            out[i + 1] = both.second;
        }
        // An odd count leaves one value; e.g. count 5 takes pairs 0–1 and 2–3, then value 4 alone.
        if (i < count)
            out[i] = one (in[i]);
    }
}

bool findEightLanes()
{
#if QUIB_WIDE_AVX512
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0;
#else
    return false;
#endif
}

#if ! QUIB_WIDE_AVX512
// Gives over a callable of the right shape; over discards it in this build.
std::uint64_t none (const float*, float*, int)
{
    return 0;
}
#endif
} // namespace

bool hasEightLanes()
{
    // Initialised on the first call only, so later calls skip the CPU query.
    static const bool has = findEightLanes();
    return has;
}

#if QUIB_WIDE_AVX512
#define QUIB_EIGHT_LANES(f) avx512::f
#else
#define QUIB_EIGHT_LANES(f) none
#endif

void tanh (const float* x, float* y, int n)
{
    over (x, y, n, QUIB_EIGHT_LANES (tanh), tanhPair, [] (float v) { return cr::tanh (v); });
}

void cos (const float* x, float* y, int n)
{
    over (x, y, n, QUIB_EIGHT_LANES (cos), cosPair, [] (float v) { return cr::cos (v); });
}

void exp2 (const float* x, float* y, int n)
{
    over (x, y, n, QUIB_EIGHT_LANES (exp2), exp2Pair, [] (float v) { return cr::exp2 (v); });
}

#undef QUIB_EIGHT_LANES
} // namespace quib::cr::wide
