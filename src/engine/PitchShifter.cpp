/*
 * Shifts pitch with a delay line. Each sample is written into a circular buffer, and two taps half
 * a window apart read it back at delays that drift by 1 − ratio per sample. Each tap is weighted
 * by a Hann gain of its phase in the window, so a tap is silent where its delay wraps, and the two
 * gains add to 1. The wet taps are cross-faded by amount with the input delayed by half a window.
 * Windows come from a separate step (advancePlaces then setGains, or advanceWindow) so that one
 * sequence can drive both channels through renderBoth. The batch forms keep the read offset and
 * write position in locals across the samples. setSampleRate must run before rendering so the
 * buffer is sized.
 */
#include "engine/PitchShifter.h"

#include <algorithm>
#include <cmath>

#include "engine/CrMathPairs.h"

namespace quib
{

namespace
{
constexpr float twoPi = 6.28318530717958647692f;

// A position p (0 <= p < N) as the two samples around it and the fraction.
struct Place
{
    size_t index, next;
    float fraction;
};

// Requires 0 <= p < size. For example, with size 2504 and p = 2503.4, index is 2503, next wraps to
// 0 and fraction is 0.4.
Place placeOf (int size, float p)
{
    const int i = static_cast<int> (p);
    const int next = i + 1 < size ? i + 1 : 0;
    return { static_cast<size_t> (i), static_cast<size_t> (next), p - static_cast<float> (i) };
}

// Linear interpolation between the two samples around a place.
float readAt (const float* line, const Place& place)
{
    return line[place.index] * (1.0f - place.fraction) + place.fraction * line[place.next];
}

} // namespace

void PitchShifter::setSampleRate (double sampleRate)
{
    // About 26 ms, at least 256 samples. At 48000 Hz, L = 1248 and N = 2504.
    windowLength = std::max (static_cast<float> (sampleRate * 0.026), 256.0f);
    bufferSize = static_cast<int> (std::ceil (2.0f * windowLength)) + 8;
    buffer.assign (static_cast<size_t> (bufferSize), 0.0f);
    writePos = 0;
    readOffset = 0.0f;
}

float PitchShifter::wrapPosition (float position, int size)
{
    const float n = static_cast<float> (size);
    // Callers pass w − d with d below N, so at most one addition is needed.
    while (position < 0.0f)
        position += n;

    // A position a hair below 0 plus N rounds to exactly N; that is the start
    // of the line, not one past its end.
    if (position >= n)
        position = 0.0f;

    return position;
}

PitchShifter::Window PitchShifter::advanceWindow (float ratio, float amount)
{
    float angleA = 0.0f, angleB = 0.0f;
    Window window = advancePlaces (ratio, amount, angleA, angleB);
    // While the amount is inactive no cosines are taken and the gains stay 0, which render never
    // reads in that case.
    if (isActive (window.amount))
    {
        const cr::FloatPair cosines = cr::cosPair (angleA, angleB);
        setGains (window, cosines.first, cosines.second);
    }
    return window;
}

namespace
{
// advancePlaces on the given read offset, of a window of the given length;
// the array form keeps the offset in a register across the samples.
PitchShifter::Window placesAt (float& readOffset, float length, float ratio, float amount, float& angleA, float& angleB)
{
    using Window = PitchShifter::Window;
    Window window;
    window.amount = std::min (std::max (amount, 0.0f), 1.0f);
    if (! PitchShifter::isActive (window.amount))
    {
        // Held at zero while off, so the shift fades back in from the plain delay.
        readOffset = 0.0f;
        return window;
    }

    float d = readOffset;

    // The phases are d/L and half a cycle on. Gain 0.5 − 0.5·cos(2π·phase) is 0 at phase 0 and 1
    // at phase 0.5. Because cos(x + π) = −cos x, the two gains sum to 1.
    const float phase1 = d / length;
    float phase2 = phase1 + 0.5f;
    if (phase2 >= 1.0f)
        phase2 -= 1.0f;
    angleA = twoPi * phase1;
    angleB = twoPi * phase2;

    window.delayA = d;
    // Tap B's delay is tap A's plus L/2, wrapped into [0, L).
    float e = d + 0.5f * length;
    if (e >= length)
        e -= length;
    window.delayB = e;

    const float r = std::min (std::max (ratio, 0.25f), 4.0f);
    // With r = 2, d falls by 1 each sample, so the read point w − d moves 2 samples per output and
    // the pitch rises. With r = 0.5, d grows by 0.5.
    d += 1.0f - r;
    while (d >= length)
        d -= length;
    while (d < 0.0f)
        d += length;

    // A delay a hair below 0 plus L rounds to exactly L, which is the same
    // point of the window as 0.
    if (d >= length)
        d = 0.0f;

    // The returned window holds the delays before this step; the stored offset is the next
    // sample's.
    readOffset = d;
    return window;
}
} // namespace

PitchShifter::Window PitchShifter::advancePlaces (float ratio, float amount, float& angleA, float& angleB)
{
    return placesAt (readOffset, windowLength, ratio, amount, angleA, angleB);
}

void PitchShifter::advancePlaces (const float* ratios, const float* amounts, Window* windows, float* angles, int n)
{
    float offset = readOffset;
    for (int i = 0; i < n; ++i)
    {
        // placesAt leaves the angles untouched when inactive, so they are zeroed here first.
        angles[2 * i] = angles[2 * i + 1] = 0.0f;
        windows[i] = placesAt (offset, windowLength, ratios[i], amounts[i], angles[2 * i], angles[2 * i + 1]);
    }
    readOffset = offset;
}

float PitchShifter::render (float input, const Window& window)
{
    float output = 0.0f;
    render (&input, &window, &output, 1);
    return output;
}

void PitchShifter::render (const float* in, const Window* windows, float* out, int n)
{
    float* line = buffer.data();
    const float half = 0.5f * windowLength;
    int pos = writePos;
    for (int i = 0; i < n; ++i)
    {
        // The sample is written before any read, so a delay of 0 reads the current input.
        line[pos] = in[i];

        const float w = static_cast<float> (pos);
        // Dry path: the input L/2 samples late, interpolated because L/2 can be fractional.
        const float direct = readAt (line, placeOf (bufferSize, wrapPosition (w - half, bufferSize)));
        float result = direct;

        const Window& window = windows[i];
        const float a = window.amount;
        if (isActive (a))
        {
            const float tapA = readAt (line, placeOf (bufferSize, wrapPosition (w - window.delayA, bufferSize)));
            const float tapB = readAt (line, placeOf (bufferSize, wrapPosition (w - window.delayB, bufferSize)));
            const float wet = window.gainA * tapA + window.gainB * tapB;
            result = direct * (1.0f - a) + a * wet;
        }
        out[i] = result;

        // Steps the write position on, wrapping at the end of the line.
        pos = pos + 1 < bufferSize ? pos + 1 : 0;
    }
    writePos = pos;
}

void PitchShifter::write (const float* in, int n)
{
    for (int i = 0; i < n; ++i)
        write (in[i]);
}

std::pair<float, float> PitchShifter::renderBoth (PitchShifter& left, PitchShifter& right, float inL, float inR,
                                                  const Window& window)
{
    std::pair<float, float> out;
    renderBoth (left, right, &inL, &inR, &window, &out.first, &out.second, 1);
    return out;
}

void PitchShifter::renderBoth (PitchShifter& left, PitchShifter& right, const float* inL, const float* inR,
                               const Window* windows, float* outL, float* outR, int n)
{
    const int size = left.bufferSize;
    // When the lines differ in size, write position or window length, each shifter renders alone
    // with the same windows.
    if (right.bufferSize != size || right.writePos != left.writePos || right.windowLength < left.windowLength
        || right.windowLength > left.windowLength)
    {
        left.render (inL, windows, outL, n);
        right.render (inR, windows, outR, n);
        return;
    }

    float* lineL = left.buffer.data();
    float* lineR = right.buffer.data();
    const float half = 0.5f * left.windowLength;
    int pos = left.writePos;
    for (int i = 0; i < n; ++i)
    {
        lineL[pos] = inL[i];
        lineR[pos] = inR[i];

        const float w = static_cast<float> (pos);
        // Each place is found once and read from both lines.
        const Place direct = placeOf (size, wrapPosition (w - half, size));
        float resultL = readAt (lineL, direct);
        float resultR = readAt (lineR, direct);

        const Window& window = windows[i];
        const float a = window.amount;
        if (isActive (a))
        {
            const Place tapA = placeOf (size, wrapPosition (w - window.delayA, size));
            const Place tapB = placeOf (size, wrapPosition (w - window.delayB, size));
            const float wetL = window.gainA * readAt (lineL, tapA) + window.gainB * readAt (lineL, tapB);
            const float wetR = window.gainA * readAt (lineR, tapA) + window.gainB * readAt (lineR, tapB);
            resultL = resultL * (1.0f - a) + a * wetL;
            resultR = resultR * (1.0f - a) + a * wetR;
        }
        outL[i] = resultL;
        outR[i] = resultR;

        pos = pos + 1 < size ? pos + 1 : 0;
    }
    // Both shifters end at the same write position, so the next shared call can take the fast path
    // again.
    left.writePos = pos;
    right.writePos = pos;
}

} // namespace quib
