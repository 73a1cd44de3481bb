#pragma once

#include <cstdint>
#include <vector>

#include "engine/LagSums.h"

namespace quib
{

// The pitch detector's squared-difference function, summed as the samples
// arrive. Frame j is the F = window + maxLag samples that end with sample
// hop·j − 1, and its lag τ sums (x[k] − x[k + τ])² over the frame's first
// `window` samples k, in double precision. Each sample adds its terms to the
// sums of every frame still open, so when a hop completes its frame's sums
// are ready and the analysis cost is spread evenly over the samples.
//
// Every lag's terms are added in increasing k, as a direct sum over the frame
// would add them, so the sums equal the direct ones to the bit. Samples are
// taken in batches of kBatch, so that each lag's running sum stays in a
// register across the batch and each term, which about window / hop frames
// need, is computed once for several of them. Samples before the first one
// are zeros.
class DifferenceSums
{
public:
    static constexpr int kBatch = 16;

    // Sizes the buffers (hop must be a multiple of kBatch) and clears them.
    void prepare (int windowSize, int maxLag, int hopSize);

    // Chooses the instruction set of the inner loops; the sums are the same on every path.
    void usePath (lagsums::Path path);

    void push (float x);

    // The sums of the frame that ends with the last pushed sample, index = lag
    // (0 … maxLag, index 0 unused); only valid right after a multiple of hop
    // samples.
    const double* completeFrame();

private:
    void addPending();

    int window = 1024;
    int lagMax = 400;
    int hop = 256;
    int frameSlots = 1;
    std::vector<double> frameSums; // one slot of lagMax + 1 sums per open frame

    // The lags of a frame that every sample of a batch reaches.
    struct Interior
    {
        double* sums = nullptr;
        int first = 1, last = 0;
    };
    std::vector<Interior> interiors; // one per open frame
    std::vector<double> spare; // fills up a group of frames sharing terms

    // The last lagMax + 1 samples and the pending ones, newest first:
    // history[historyPos + τ] is the sample τ steps before the newest.
    std::vector<double> history;
    int historyPos = 0;
    int pending = 0;
    std::int64_t count = 0; // samples pushed since prepare

    lagsums::Kernels kernels;
};

} // namespace quib
