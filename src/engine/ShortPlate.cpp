/*
 * Builds a small reverb: four feedback combs, each with a one-pole low-pass in its loop, are
 * averaged and passed through two all-passes in series. prepare scales each line's length from its
 * 44.1 kHz base to the sample rate, optionally adds 23 samples, and clears the lines, indices and
 * filter states. reset clears the contents and filter states but keeps the indices. process copies
 * the indices and filter states into locals, runs the block, and writes them back. damping and
 * feedback are members read once per call.
 */
#include "engine/ShortPlate.h"

#include <algorithm>

namespace quib
{

namespace
{
// Line lengths in samples at 44100 Hz: combs, then all-passes.
constexpr int combBaseLengths[] = { 1116, 1188, 1277, 1356 };
constexpr int allpassBaseLengths[] = { 556, 441 };
constexpr int spreadSamples = 23;
constexpr int minimumLength = 8;

int lineLength (double rateRatio, int baseLength, int offset)
{
    // At 48000 Hz the 1116 comb gets 1214 samples, or 1237 with spread. No line is shorter than 8.
    return std::max (offset + static_cast<int> (rateRatio * baseLength), minimumLength);
}
} // namespace

void ShortPlate::prepare (double sampleRate, bool spread)
{
    const double r = sampleRate / 44100.0;
    const int offset = spread ? spreadSamples : 0;

    for (size_t k = 0; k < combBuffers.size(); ++k)
    {
        combBuffers[k].assign (static_cast<size_t> (lineLength (r, combBaseLengths[k], offset)), 0.0f);
        combIndices[k] = 0;
        combFilterStates[k] = 0.0f;
    }

    for (size_t m = 0; m < allpassBuffers.size(); ++m)
    {
        allpassBuffers[m].assign (static_cast<size_t> (lineLength (r, allpassBaseLengths[m], offset)), 0.0f);
        allpassIndices[m] = 0;
    }
}

void ShortPlate::reset()
{
    for (auto& line : combBuffers)
        std::fill (line.begin(), line.end(), 0.0f);
    for (auto& line : allpassBuffers)
        std::fill (line.begin(), line.end(), 0.0f);
    combFilterStates.fill (0.0f);
}

void ShortPlate::process (const float* in, float* out, int n)
{
    constexpr size_t combs = 4, allpasses = 2;
    float* combLine[combs];
    int combSize[combs], combAt[combs];
    float z[combs];
    for (size_t k = 0; k < combs; ++k)
    {
        combLine[k] = combBuffers[k].data();
        combSize[k] = static_cast<int> (combBuffers[k].size());
        combAt[k] = combIndices[k];
        z[k] = combFilterStates[k];
    }
    float* allpassLine[allpasses];
    int allpassSize[allpasses], allpassAt[allpasses];
    for (size_t m = 0; m < allpasses; ++m)
    {
        allpassLine[m] = allpassBuffers[m].data();
        allpassSize[m] = static_cast<int> (allpassBuffers[m].size());
        allpassAt[m] = allpassIndices[m];
    }
    const float d = damping;
    const float g = feedback;

    // In runs over which no line wraps, so that each sample only steps
    // six pointers on.
    for (int i = 0; i < n;)
    {
        int run = n - i;
        // run is the most samples before any line reaches its end. For example, with n = 64 and a
        // comb 10 slots from its end, run is 10, and that comb's index then wraps to 0.
        for (size_t k = 0; k < combs; ++k)
            run = std::min (run, combSize[k] - combAt[k]);
        for (size_t m = 0; m < allpasses; ++m)
            run = std::min (run, allpassSize[m] - allpassAt[m]);

        float* c[combs];
        for (size_t k = 0; k < combs; ++k)
            c[k] = combLine[k] + combAt[k];
        float* ap[allpasses];
        for (size_t m = 0; m < allpasses; ++m)
            ap[m] = allpassLine[m] + allpassAt[m];
        for (int j = 0; j < run; ++j)
        {
            const float input = in[i + j];

            // The undamped echoes are summed; the low-pass only shapes the loop.
            float sum = 0.0f;
            for (size_t k = 0; k < combs; ++k)
            {
                const float y = c[k][j];
                // The one-pole low-pass z += d·(y − z) damps the fed-back signal only.
                z[k] += d * (y - z[k]);
                // The slot just read is overwritten, so each comb's delay equals its line length.
                c[k][j] = input + g * z[k];
                sum += y;
            }

            float s = sum * 0.25f;
            for (size_t m = 0; m < allpasses; ++m)
            {
                const float v = ap[m][j];
                // An all-pass with coefficient 0.5: w = s + 0.5·v is stored and v − 0.5·w passes
                // on.
                const float w = s + 0.5f * v;
                ap[m][j] = w;
                s = v - 0.5f * w;
            }
            out[i + j] = s;
        }
        for (size_t k = 0; k < combs; ++k)
            if ((combAt[k] += run) >= combSize[k])
                combAt[k] = 0;
        for (size_t m = 0; m < allpasses; ++m)
            if ((allpassAt[m] += run) >= allpassSize[m])
                allpassAt[m] = 0;
        i += run;
    }

    // Stores the positions and filter states so the next block continues from them.
    for (size_t k = 0; k < combs; ++k)
    {
        combIndices[k] = combAt[k];
        combFilterStates[k] = z[k];
    }
    for (size_t m = 0; m < allpasses; ++m)
        allpassIndices[m] = allpassAt[m];
}

} // namespace quib
