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
        for (size_t k = 0; k < combs; ++k)
            run = std::min (run, combSize[k] - combAt[k]);
        for (size_t m = 0; m < allpasses; ++m)
            run = std::min (run, allpassSize[m] - allpassAt[m]);

        float* c0 = combLine[0] + combAt[0];
        float* c1 = combLine[1] + combAt[1];
        float* c2 = combLine[2] + combAt[2];
        float* c3 = combLine[3] + combAt[3];
        float* a0 = allpassLine[0] + allpassAt[0];
        float* a1 = allpassLine[1] + allpassAt[1];
        float z0 = z[0], z1 = z[1], z2 = z[2], z3 = z[3];
        for (int j = 0; j < run; ++j)
        {
            const float input = in[i + j];

            // The undamped echoes are summed; the low-pass only shapes the loop.
            const float y0 = c0[j];
            z0 += d * (y0 - z0);
            c0[j] = input + g * z0;
            const float y1 = c1[j];
            z1 += d * (y1 - z1);
            c1[j] = input + g * z1;
            const float y2 = c2[j];
            z2 += d * (y2 - z2);
            c2[j] = input + g * z2;
            const float y3 = c3[j];
            z3 += d * (y3 - z3);
            c3[j] = input + g * z3;
            const float sum = ((((0.0f + y0) + y1) + y2) + y3);

            float s = sum * 0.25f;
            const float v0 = a0[j];
            const float w0 = s + 0.5f * v0;
            a0[j] = w0;
            s = v0 - 0.5f * w0;
            const float v1 = a1[j];
            const float w1 = s + 0.5f * v1;
            a1[j] = w1;
            s = v1 - 0.5f * w1;
            out[i + j] = s;
        }
        z[0] = z0;
        z[1] = z1;
        z[2] = z2;
        z[3] = z3;
        for (size_t k = 0; k < combs; ++k)
            if ((combAt[k] += run) >= combSize[k])
                combAt[k] = 0;
        for (size_t m = 0; m < allpasses; ++m)
            if ((allpassAt[m] += run) >= allpassSize[m])
                allpassAt[m] = 0;
        i += run;
    }

    for (size_t k = 0; k < combs; ++k)
    {
        combIndices[k] = combAt[k];
        combFilterStates[k] = z[k];
    }
    for (size_t m = 0; m < allpasses; ++m)
        allpassIndices[m] = allpassAt[m];
}

} // namespace quib
