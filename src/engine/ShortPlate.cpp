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

float ShortPlate::process (float input)
{
    float sum = 0.0f;

    for (size_t k = 0; k < combBuffers.size(); ++k)
    {
        auto& line = combBuffers[k];
        int& i = combIndices[k];
        float& z = combFilterStates[k];

        const float y = line[static_cast<size_t> (i)];
        z += damping * (y - z);
        line[static_cast<size_t> (i)] = input + feedback * z;
        if (++i >= static_cast<int> (line.size()))
            i = 0;

        // The undamped echoes are summed; the low-pass only shapes the loop.
        sum += y;
    }

    float s = sum * 0.25f;

    for (size_t m = 0; m < allpassBuffers.size(); ++m)
    {
        auto& line = allpassBuffers[m];
        int& j = allpassIndices[m];

        const float v = line[static_cast<size_t> (j)];
        const float w = s + 0.5f * v;
        line[static_cast<size_t> (j)] = w;
        s = v - 0.5f * w;
        if (++j >= static_cast<int> (line.size()))
            j = 0;
    }

    return s;
}

} // namespace quib
