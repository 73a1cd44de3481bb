#pragma once

namespace quib
{

// The inner loop of the pitch detector's difference function:
// sums[i] += (past[i] − x)² for i in [0, count), every value in double
// precision. Each element is one lag's running sum and is computed on its
// own, so every instruction set gives the same bits; only the number of lags
// done per instruction differs.
namespace lagsums
{
using Kernel = void (*) (double* sums, const double* past, double x, int count);

enum class Path
{
    portable, // plain C++, the compiler's baseline (SSE2 on x86-64)
    avx2,
    avx512
};

// True when this build has the path and the CPU it runs on can execute it.
bool isSupported (Path path);

// The kernel of a path; the portable one when the path is not supported.
Kernel kernelFor (Path path);

// The widest supported path, found once on first use.
Path fastestPath();
} // namespace lagsums

} // namespace quib
