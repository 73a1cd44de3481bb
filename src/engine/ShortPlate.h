#pragma once

#include <array>
#include <vector>

namespace quib
{

// Small mono plate-like reverberator: four damped feedback combs in parallel,
// then two Schroeder all-passes in series.
class ShortPlate
{
public:
    std::array<std::vector<float>, 4> combBuffers;
    std::array<std::vector<float>, 2> allpassBuffers;
    std::array<int, 4> combIndices {};
    std::array<int, 2> allpassIndices {};
    std::array<float, 4> combFilterStates {};
    float feedback = 0.62f;
    float damping = 0.32f;

    // Sizes and clears the six lines for the rate; spread lengthens every line
    // by 23 samples to decorrelate a second channel.
    void prepare (double sampleRate, bool spread);

    // Silences the lines and the comb low-passes; indices and lengths are kept.
    void reset();

    float process (float input)
    {
        float output = 0.0f;
        process (&input, &output, 1);
        return output;
    }

    // n samples at once, each exactly as process (input) gives it; the
    // state stays in registers across them. in and out may be the same.
    void process (const float* in, float* out, int n);
};

} // namespace quib
