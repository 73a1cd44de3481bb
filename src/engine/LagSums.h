#pragma once

namespace quib
{

// The inner loops of the pitch detector's difference function, in double
// precision. Each element of `sums` is one lag's running sum and is computed
// on its own, with one rounding per subtraction, product and sum, so every
// instruction set gives the same bits; only the number of lags done per
// instruction differs.
namespace lagsums
{
// One sample x: sums[i] += (past[i] − x)² for i in [0, count).
using Kernel = void (*) (double* sums, const double* past, double x, int count);

// Several samples in order, b = 0 … samples − 1, the newer the lower in
// memory: sums[i] += (past[i − b] − xs[b])², each sum kept in a register
// across the samples.
using BatchKernel = void (*) (double* sums, const double* past, const double* xs, int samples, int count);

// Lags and frames per call of the shared kernel.
constexpr int kChunk = 16;
constexpr int kSharedFrames = 4;

// Several frames whose sums need the same lags take the same terms, each
// term computed once: for every frame f, sums[f][i] += (past[i − b] − xs[b])²
// for b in order, i < count <= kChunk.
using SharedKernel = void (*) (double* const* sums, const double* past, const double* xs, int samples, int count);

// A frame's edge lags, which only some samples of a batch reach: lane i
// takes the samples b with lowest <= b − i <= highest, in order:
// sums[i] += (past[i − b] − xs[b])² for those b < samples, i < count.
using EdgeKernel = void (*) (double* sums, const double* past, const double* xs, int samples, int count, int lowest,
                             int highest);

struct Kernels
{
    Kernel one = nullptr;
    BatchKernel batch = nullptr;
    SharedKernel shared = nullptr; // for kSharedFrames frames
    EdgeKernel edge = nullptr;
};

enum class Path
{
    portable, // plain C++, the compiler's baseline (SSE2 on x86-64)
    avx2,
    avx512
};

// True when this build has the path and the CPU it runs on can execute it.
bool isSupported (Path path);

// The kernels of a path; the portable ones when the path is not supported.
Kernels kernelsFor (Path path);

// The widest supported path, found once on first use.
Path fastestPath();
} // namespace lagsums

} // namespace quib
