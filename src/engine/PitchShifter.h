#pragma once

#include <cstddef>
#include <utility>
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
    float process (float input, float ratio, float amount) { return render (input, advanceWindow (ratio, amount)); }

    // One sample of the window: the amount, the two taps' delays and Hann gains.
    // Shifters of the same window length that get the same ratios and amounts
    // share it, so a second channel can use the first one's.
    struct Window
    {
        float amount = 0.0f;
        float delayA = 0.0f, delayB = 0.0f;
        float gainA = 0.0f, gainB = 0.0f;
    };

    // This sample's window from the read offset; moves the offset on by 1 − ratio.
    Window advanceWindow (float ratio, float amount);

    // advanceWindow in two steps, so that the cosines of many samples'
    // windows can be taken together: the window without its gains, and the
    // angles whose cosines give the gains (none while the amount is zero)...
    Window advancePlaces (float ratio, float amount, float& angleA, float& angleB);
    // advancePlaces over n samples: windows[i] and angles[2i], angles[2i + 1]
    // (zero while the amount is).
    void advancePlaces (const float* ratios, const float* amounts, Window* windows, float* angles, int n);
    // ...then the gains from those cosines.
    static void setGains (Window& window, float cosA, float cosB)
    {
        window.gainA = 0.5f - 0.5f * cosA;
        window.gainB = 0.5f - 0.5f * cosB;
    }
    static bool isActive (float amount) { return amount > 0.0001f; }

    // Writes one sample and reads this sample's window from the line.
    float render (float input, const Window& window);
    // render over n samples, sample i with windows[i].
    void render (const float* in, const Window* windows, float* out, int n);

    // render on two shifters at once: { left.render (inL), right.render (inR) }.
    // Shifters of the same length at the same write position read the same
    // positions, which are then found once.
    static std::pair<float, float> renderBoth (PitchShifter& left, PitchShifter& right, float inL, float inR,
                                               const Window& window);
    static void renderBoth (PitchShifter& left, PitchShifter& right, const float* inL, const float* inR,
                            const Window* windows, float* outL, float* outR, int n);

    // Writes one sample without reading, to keep an unheard channel's line current.
    void write (float input)
    {
        buffer[static_cast<size_t> (writePos)] = input;
        writePos = writePos + 1 < bufferSize ? writePos + 1 : 0;
    }
    void write (const float* in, int n);

    // Wraps a position below size into [0, size) by adding size while negative.
    static float wrapPosition (float position, int size);
};

} // namespace quib
