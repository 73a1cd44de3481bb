// The engine's own elementary functions against correctly rounded results
// (C library in double, MPFR near rounding boundaries): a spread of a million
// inputs per function over all bit patterns, every input the exhaustive check
// found hard, the edges of each domain and the exact cases.

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "MathReference.h"
#include "engine/CrMath.h"
#include "engine/CrMathPairs.h"
#include "engine/CrMathWide.h"

namespace
{
using mathcheck::bitsOf;
using mathcheck::floatFromBits;

template <std::size_t n>
void addInputs (std::vector<float>& inputs, const quib::cr::detail::HardCase (&cases)[n])
{
    for (const auto& c : cases)
        inputs.push_back (floatFromBits (c.input));
}

// The inputs the exhaustive check found to round the wrong way before they
// were handled on their own (exp2, cos, sin); both signs are checked.
constexpr std::uint32_t kFoundHard[] = { 0x3B429D37u, 0xBCF3A937u, 0x5F18B878u, 0x6115CB11u, 0x46199998u };

std::vector<float> hardInputs()
{
    namespace d = quib::cr::detail;
    std::vector<float> inputs;
    addInputs (inputs, d::kExpHardCases);
    addInputs (inputs, d::kExp2HardCases);
    addInputs (inputs, d::kExp10HardCases);
    addInputs (inputs, d::kLog2HardCases);
    addInputs (inputs, d::kTanhHardCases);
    addInputs (inputs, d::kCosHardCases);
    addInputs (inputs, d::kSinHardCases);
    addInputs (inputs, d::kTanHardCases);
    for (auto b : kFoundHard)
        inputs.push_back (floatFromBits (b));
    return inputs;
}

std::vector<float> edgeInputs()
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> inputs = {
        0.0f,
        -0.0f,
        inf,
        -inf,
        std::numeric_limits<float>::quiet_NaN(),
        floatFromBits (1),
        floatFromBits (0x807FFFFFu),
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
        // overflow and underflow edges of exp, exp2 and exp10
        88.72283f,
        88.72284f,
        -87.33655f,
        -103.97207f,
        -103.97208f,
        127.99999f,
        128.0f,
        -126.0f,
        -149.0f,
        -150.0f,
        -150.00002f,
        38.53184f,
        38.53185f,
        -45.15449f,
        -45.1545f,
        // where tanh saturates and the series hands over
        9.010913f,
        9.0109135f,
        0.03125f,
        0.031249998f,
        // around multiples of pi/2, and the float nearest a huge multiple
        0.7853982f,
        1.5707964f,
        3.1415927f,
        4.712389f,
        6.2831855f,
        16367173.0f * 0x1p72f,
        1e22f,
    };
    for (int e = -149; e < 128; ++e)
        inputs.push_back (std::ldexp (1.0f, e)); // exact powers of two
    return inputs;
}

TEST (CrMath, EveryFunctionIsCorrectlyRoundedOnASpreadOfInputsAndItsHardCases)
{
    std::vector<float> special = hardInputs();
    const auto edges = edgeInputs();
    special.insert (special.end(), edges.begin(), edges.end());

    for (const auto& f : mathcheck::functions())
    {
        int wrong = 0;
        auto check = [&] (float x)
        {
            const float ours = f.ours (x);
            const float expected = mathcheck::correctlyRounded (f, x);
            if (! mathcheck::sameResult (ours, expected) && ++wrong <= 5)
                ADD_FAILURE() << f.name << " (" << std::hexfloat << x << ") gives " << ours << ", correct " << expected;
        };

        // Every 4099th bit pattern, from a different start per function: a
        // million inputs over every sign and exponent.
        for (std::uint64_t b = static_cast<std::uint64_t> (&f - mathcheck::functions().data()); b < (1ull << 32);
             b += 4099)
            check (floatFromBits (static_cast<std::uint32_t> (b)));
        for (float x : special)
        {
            check (x);
            check (-x);
        }
        EXPECT_EQ (wrong, 0) << f.name;
    }
}

TEST (CrMath, ExactResultsAndTheLibraryConventions)
{
    namespace cr = quib::cr;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        float got, expected;
    };
    const Case cases[] = {
        { "exp2 (3)", cr::exp2 (3.0f), 8.0f },
        { "exp2 (-149)", cr::exp2 (-149.0f), floatFromBits (1) },
        { "exp2 (-150), a tie to even", cr::exp2 (-150.0f), 0.0f },
        { "exp (0)", cr::exp (0.0f), 1.0f },
        { "exp (-inf)", cr::exp (-inf), 0.0f },
        { "exp (inf)", cr::exp (inf), inf },
        { "exp10 (2)", cr::exp10 (2.0f), 100.0f },
        { "exp10 (10)", cr::exp10 (10.0f), 1e10f },
        { "exp10 (39)", cr::exp10 (39.0f), inf },
        { "log2 (0.125)", cr::log2 (0.125f), -3.0f },
        { "log2 (2^-149)", cr::log2 (floatFromBits (1)), -149.0f },
        { "log2 (1)", cr::log2 (1.0f), 0.0f },
        { "log2 (0)", cr::log2 (0.0f), -inf },
        { "log2 (-0)", cr::log2 (-0.0f), -inf },
        { "log2 (inf)", cr::log2 (inf), inf },
        { "tanh (-0)", cr::tanh (-0.0f), -0.0f },
        { "tanh (-inf)", cr::tanh (-inf), -1.0f },
        { "cos (0)", cr::cos (0.0f), 1.0f },
        { "sin (-0)", cr::sin (-0.0f), -0.0f },
        { "tan (-0)", cr::tan (-0.0f), -0.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bitsOf (c.got), bitsOf (c.expected)) << c.what << ": " << c.got;

    for (float nan : { cr::log2 (-1.0f), cr::log2 (-inf), cr::cos (inf), cr::sin (-inf), cr::tan (inf),
                       cr::exp (std::numeric_limits<float>::quiet_NaN()) })
        EXPECT_TRUE (std::isnan (nan));
}
} // namespace

namespace
{
// The pair functions give each lane the bits of the one-at-a-time function,
// whichever branch each lane takes and whatever the other lane holds.
std::vector<float> laneInputs()
{
    std::vector<float> inputs = edgeInputs();
    for (float x : hardInputs())
        inputs.push_back (x);
    for (std::uint64_t b = 7; b < (1ull << 32); b += 65537) // every sign and exponent
        inputs.push_back (floatFromBits (static_cast<std::uint32_t> (b)));
    for (int i = 0; i < 20000; ++i) // the engine's ranges: drive input, window phase, octaves
    {
        inputs.push_back (-12.0f + 0.0012f * static_cast<float> (i));
        inputs.push_back (6.2831855f * static_cast<float> (i) / 20000.0f);
        inputs.push_back (-4.0f + 0.0004f * static_cast<float> (i)); // octaves
    }
    return inputs;
}

TEST (CrMath, PairsGiveTheBitsOfSingleEvaluations)
{
    namespace cr = quib::cr;
    const std::vector<float> inputs = laneInputs();
    int wrong = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const float a = inputs[i];
        const float b = inputs[(i * 7919 + 1) % inputs.size()];
        const auto tanhs = cr::tanhPair (a, b);
        const auto coss = cr::cosPair (a, b);
        const auto powers = cr::exp2Pair (a, b);
        const bool same =
            mathcheck::sameResult (tanhs.first, cr::tanh (a)) && mathcheck::sameResult (tanhs.second, cr::tanh (b))
            && mathcheck::sameResult (coss.first, cr::cos (a)) && mathcheck::sameResult (coss.second, cr::cos (b))
            && mathcheck::sameResult (powers.first, cr::exp2 (a))
            && mathcheck::sameResult (powers.second, cr::exp2 (b));
        if (! same && ++wrong <= 5)
            ADD_FAILURE() << "pair of " << std::hexfloat << a << ", " << b;
    }
    EXPECT_EQ (wrong, 0);
}

// The array forms, eight lanes at a time where the CPU has AVX-512F, give
// every element the bits of the one-at-a-time function, in runs of any
// length (a partial group of eight, more than one call's 64).
TEST (CrMath, ArrayFormsGiveTheBitsOfSingleEvaluations)
{
    namespace cr = quib::cr;
    const std::vector<float> inputs = laneInputs();
    struct Function
    {
        const char* name;
        void (*array) (const float*, float*, int);
        float (*one) (float);
    };
    const Function functions[] = { { "tanh", cr::wide::tanh, cr::tanh },
                                   { "cos", cr::wide::cos, cr::cos },
                                   { "exp2", cr::wide::exp2, cr::exp2 } };
    std::vector<float> out (inputs.size());
    for (const auto& f : functions)
    {
        int wrong = 0;
        for (std::size_t start = 0, run = 1; start < inputs.size(); start += run, run = run % 131 + 1)
        {
            const auto n = static_cast<int> (std::min (run, inputs.size() - start));
            f.array (inputs.data() + start, out.data() + start, n);
        }
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (! mathcheck::sameResult (out[i], f.one (inputs[i])) && ++wrong <= 5)
                ADD_FAILURE() << f.name << " of " << std::hexfloat << inputs[i] << " gave " << out[i];
        EXPECT_EQ (wrong, 0) << f.name << (cr::wide::hasEightLanes() ? ", eight lanes" : ", pairs");
    }
}
} // namespace
