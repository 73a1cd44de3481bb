#include "engine/DifferenceSums.h"

#include <algorithm>
#include <cstring>

namespace quib
{

namespace
{
constexpr int kHistoryRoom = 512; // samples written between two moves of the history
} // namespace

void DifferenceSums::prepare (int windowSize, int maxLag, int hopSize)
{
    window = windowSize;
    lagMax = maxLag;
    hop = hopSize;

    // Frame j opens F − 1 samples before it completes, and a frame completes
    // every hop, so at most ⌈(F − 1) / hop⌉ are open at once.
    const int frameSize = window + lagMax;
    frameSlots = (frameSize - 1 + hop - 1) / hop;
    frameSums.assign (static_cast<size_t> (frameSlots * (lagMax + 1)), 0.0);
    interiors.assign (static_cast<size_t> (frameSlots), Interior {});
    spare.assign (static_cast<size_t> (lagsums::kChunk), 0.0);

    history.assign (static_cast<size_t> (lagMax + 1 + kHistoryRoom), 0.0);
    historyPos = kHistoryRoom;
    pending = 0;
    count = 0;
    if (kernels.one == nullptr)
        kernels = lagsums::kernelsFor (lagsums::fastestPath());
}

void DifferenceSums::usePath (lagsums::Path path)
{
    kernels = lagsums::kernelsFor (path);
}

void DifferenceSums::push (float x)
{
    history[static_cast<size_t> (--historyPos)] = static_cast<double> (x);
    ++count;
    if (++pending == kBatch)
        addPending();
}

const double* DifferenceSums::completeFrame()
{
    addPending();
    const auto slot = static_cast<size_t> ((count / hop) % frameSlots);
    return frameSums.data() + slot * static_cast<size_t> (lagMax + 1);
}

void DifferenceSums::addPending()
{
    const int n = pending;
    if (n == 0)
        return;

    const int W = window;
    const int M = lagMax;
    const int F = W + M;
    const std::int64_t s0 = count - n; // the oldest pending sample
    const std::int64_t s1 = count - 1;
    const double* newest = history.data() + historyPos;
    const double* oldest = newest + (n - 1); // sample s0 + b sits at oldest − b

    double xs[kBatch];
    for (int b = 0; b < n; ++b)
        xs[b] = oldest[-b];

    // Sample s is the k + τ of frame j's terms for the lags τ with
    // 0 <= r − τ < W, where r = s − (hop·j − F) is its place in the frame:
    // lags max(1, r − W + 1) … min(M, r). A batch never crosses a hop, so
    // the frames it touches are the ones open at its last sample.
    //
    // Lags that every sample of the batch reaches (a frame's interior) take
    // all the batch's terms at once, and chunks of them that several frames
    // need (about window / hop frames do) have each term computed once for
    // all of them; the few lags at either edge take the terms sample by
    // sample. Every lag of a frame is handled by exactly one of these, so its
    // terms still arrive in sample order.
    int interiorCount = 0;
    for (std::int64_t j = s0 / hop + 1; j * hop - F <= s1 - 1; ++j)
    {
        const std::int64_t start = j * hop - F;
        const auto r0 = static_cast<int> (s0 - start);
        const auto r1 = static_cast<int> (s1 - start);
        double* sums = frameSums.data() + static_cast<size_t> ((j % frameSlots) * (M + 1));
        if (r0 <= 1)
            std::fill (sums, sums + M + 1, 0.0); // the frame opens in this batch

        const int a = std::max (1, r1 - W + 1);
        const int z = std::min (M, r0);
        if (a > z)
        {
            // No lag that every sample reaches (the frame opens or closes): sample by sample.
            for (int b = 0; b < n; ++b)
            {
                const int r = r0 + b;
                const int lo = std::max (1, r - W + 1);
                const int hi = std::min (M, r);
                if (lo <= hi)
                    kernels.one (sums + lo, oldest - b + lo, xs[b], hi - lo + 1);
            }
            continue;
        }
        interiors[static_cast<size_t> (interiorCount++)] = { sums, a, z };

        // The edges: below the interior, lag τ takes the samples up to
        // b = τ − (r0 − W + 1); above it, from b = τ − r0 on.
        const int low = std::max (1, r0 - W + 1);
        if (low < a)
            kernels.edge (sums + low, oldest + low, xs, n, a - low, -n, low - (r0 - W + 1));
        const int high = std::min (M, r1);
        if (z < high)
            kernels.edge (sums + z + 1, oldest + z + 1, xs, n, high - z, z + 1 - r0, n);
    }

    // Interiors chunk by chunk: frames that need the whole chunk share its
    // terms, kSharedFrames at a time (a group that falls short is filled up
    // with a spare that nothing reads); a frame that needs part of it takes
    // the terms on its own.
    constexpr int group = lagsums::kSharedFrames;
    for (int lag = 1; lag <= M; lag += lagsums::kChunk)
    {
        const int last = std::min (M, lag + lagsums::kChunk - 1);
        double* shared[group];
        int sharing = 0;
        for (int f = 0; f < interiorCount; ++f)
        {
            const Interior& interior = interiors[static_cast<size_t> (f)];
            if (interior.first <= lag && interior.last >= last)
            {
                shared[sharing++] = interior.sums + lag;
                if (sharing == group)
                {
                    kernels.shared (shared, oldest + lag, xs, n, last - lag + 1);
                    sharing = 0;
                }
                continue;
            }
            const int lo = std::max (lag, interior.first);
            const int hi = std::min (last, interior.last);
            if (lo <= hi)
                kernels.batch (interior.sums + lo, oldest + lo, xs, n, hi - lo + 1);
        }
        if (sharing == 1)
        {
            kernels.batch (shared[0], oldest + lag, xs, n, last - lag + 1);
        }
        else if (sharing > 1)
        {
            for (int f = sharing; f < group; ++f)
                shared[f] = spare.data();
            kernels.shared (shared, oldest + lag, xs, n, last - lag + 1);
        }
    }
    pending = 0;

    // Keep room for the next batch: move the last M + 1 samples back to the top.
    if (historyPos < kBatch)
    {
        const auto keep = static_cast<size_t> (M + 1);
        const auto top = history.size() - keep;
        std::memmove (history.data() + top, history.data() + historyPos, keep * sizeof (double));
        historyPos = static_cast<int> (top);
    }
}

} // namespace quib
