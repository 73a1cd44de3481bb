#include "MathReference.h"

#include <cmath>
#include <cstring>
#include <mpfr.h>

#include "engine/CrMath.h"

namespace mathcheck
{
namespace
{
enum Id
{
    idExp,
    idExp2,
    idExp10,
    idLog2,
    idTanh,
    idCos,
    idSin,
    idTan
};

// Whether y lies within 2^-42 of its size from a halfway point between two
// floats: far more than the C library's double error, so that outside it the
// library's result rounds to float as the exact value does.
bool nearTie (double y)
{
    const double a = std::fabs (y);
    if (! std::isfinite (a) || a == 0.0)
        return false;
    if (a >= 0x1p-126)
    {
        std::uint64_t b;
        std::memcpy (&b, &a, sizeof b);
        const auto low = static_cast<std::int64_t> (b & 0x1FFFFFFFull) - 0x10000000;
        return std::llabs (low) <= 1024;
    }
    const double u = a * 0x1p149;
    return std::fabs (u - std::floor (u) - 0.5) <= 0x1p-42 * u + 0x1p-60;
}

float mpfrRounded (int id, float x)
{
    // MPFR's exponent range set to binary32's, so that subnormal results are
    // rounded as a float would be.
    mpfr_set_emin (-148);
    mpfr_set_emax (128);
    mpfr_t in, out;
    mpfr_init2 (in, 24);
    mpfr_init2 (out, 24);
    mpfr_set_flt (in, x, MPFR_RNDN);
    int t = 0;
    switch (id)
    {
        case idExp:
            t = mpfr_exp (out, in, MPFR_RNDN);
            break;
        case idExp2:
            t = mpfr_exp2 (out, in, MPFR_RNDN);
            break;
        case idExp10:
            t = mpfr_exp10 (out, in, MPFR_RNDN);
            break;
        case idLog2:
            t = mpfr_log2 (out, in, MPFR_RNDN);
            break;
        case idTanh:
            t = mpfr_tanh (out, in, MPFR_RNDN);
            break;
        case idCos:
            t = mpfr_cos (out, in, MPFR_RNDN);
            break;
        case idSin:
            t = mpfr_sin (out, in, MPFR_RNDN);
            break;
        default:
            t = mpfr_tan (out, in, MPFR_RNDN);
            break;
    }
    t = mpfr_subnormalize (out, t, MPFR_RNDN);
    const float result = mpfr_get_flt (out, MPFR_RNDN);
    mpfr_clear (in);
    mpfr_clear (out);
    mpfr_set_emin (mpfr_get_emin_min());
    mpfr_set_emax (mpfr_get_emax_max());
    return result;
}

double libraryExp (double x)
{
    return std::exp (x);
}
double libraryExp2 (double x)
{
    return std::exp2 (x);
}
double libraryExp10 (double x)
{
    return ::exp10 (x);
}
double libraryLog2 (double x)
{
    return std::log2 (x);
}
double libraryTanh (double x)
{
    return std::tanh (x);
}
double libraryCos (double x)
{
    return std::cos (x);
}
double librarySin (double x)
{
    return std::sin (x);
}
double libraryTan (double x)
{
    return std::tan (x);
}
} // namespace

const std::array<Function, 8>& functions()
{
    static const std::array<Function, 8> all = { {
        { "exp", quib::cr::exp, libraryExp, idExp },
        { "exp2", quib::cr::exp2, libraryExp2, idExp2 },
        { "exp10", quib::cr::exp10, libraryExp10, idExp10 },
        { "log2", quib::cr::log2, libraryLog2, idLog2 },
        { "tanh", quib::cr::tanh, libraryTanh, idTanh },
        { "cos", quib::cr::cos, libraryCos, idCos },
        { "sin", quib::cr::sin, librarySin, idSin },
        { "tan", quib::cr::tan, libraryTan, idTan },
    } };
    return all;
}

const Function* findFunction (const std::string& name)
{
    for (const auto& f : functions())
        if (name == f.name)
            return &f;
    return nullptr;
}

float correctlyRounded (const Function& f, float x, std::uint64_t* mpfrCalls)
{
    if (std::isnan (x))
        return x;
    const double y = f.library (static_cast<double> (x));
    if (! nearTie (y) || std::isnan (y))
        return static_cast<float> (y);
    if (mpfrCalls != nullptr)
        ++*mpfrCalls;
    return mpfrRounded (f.id, x);
}

bool sameResult (float a, float b)
{
    return bitsOf (a) == bitsOf (b) || (std::isnan (a) && std::isnan (b));
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

float floatFromBits (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

} // namespace mathcheck
