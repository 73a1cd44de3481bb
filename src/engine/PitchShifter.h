#pragma once

#include <vector>

namespace quib
{

// Two-tap delay-line pitch shifter with Hann-windowed taps half a window apart,
// cross-faded against the input delayed by half a window.
class PitchShifter
{
public:
    std::vector<float> buffer;
    float windowLength = 1024.0f;
    int bufferSize = 4096;
    int writePos = 0;
    float readOffset = 0.0f;

    // Sizes the window and the line for a sample rate and clears them:
    // L = max(0.026 * sampleRate, 256), N = ceil(2L) + 8.
    void setSampleRate (double sampleRate);

    // Writes one sample and returns one: the input delayed by L/2 cross-faded
    // by amount (0 … 1) with the input shifted by ratio (0.25 … 4).
    float process (float input, float ratio, float amount);

    // Wraps a position below size into [0, size) by adding size while negative.
    static float wrapPosition (float position, int size);
};

} // namespace quib
