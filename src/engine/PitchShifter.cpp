#include "engine/PitchShifter.h"

#include <algorithm>
#include <cmath>

#include "engine/CrMathPairs.h"

namespace quib
{

namespace
{
constexpr float twoPi = 6.28318530717958647692f;

// Linear interpolation between the two samples around position p (0 <= p < N).
float readAt (const std::vector<float>& line, int size, float p)
{
    const int i = static_cast<int> (p);
    const float f = p - static_cast<float> (i);
    const int next = i + 1 < size ? i + 1 : 0;
    return line[static_cast<size_t> (i)] * (1.0f - f) + f * line[static_cast<size_t> (next)];
}
} // namespace

void PitchShifter::setSampleRate (double sampleRate)
{
    windowLength = std::max (static_cast<float> (sampleRate * 0.026), 256.0f);
    bufferSize = static_cast<int> (std::ceil (2.0f * windowLength)) + 8;
    buffer.assign (static_cast<size_t> (bufferSize), 0.0f);
    writePos = 0;
    readOffset = 0.0f;
}

float PitchShifter::wrapPosition (float position, int size)
{
    const float n = static_cast<float> (size);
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
    Window window;
    window.amount = std::min (std::max (amount, 0.0f), 1.0f);
    if (window.amount <= 0.0001f)
    {
        // Held at zero while off, so the shift fades back in from the plain delay.
        readOffset = 0.0f;
        return window;
    }

    const float length = windowLength;
    float d = readOffset;

    const float phase1 = d / length;
    float phase2 = phase1 + 0.5f;
    if (phase2 >= 1.0f)
        phase2 -= 1.0f;
    const cr::FloatPair cosines = cr::cosPair (twoPi * phase1, twoPi * phase2);
    window.gainA = 0.5f - 0.5f * cosines.first;
    window.gainB = 0.5f - 0.5f * cosines.second;

    window.delayA = d;
    float e = d + 0.5f * length;
    if (e >= length)
        e -= length;
    window.delayB = e;

    const float r = std::min (std::max (ratio, 0.25f), 4.0f);
    d += 1.0f - r;
    while (d >= length)
        d -= length;
    while (d < 0.0f)
        d += length;

    // A delay a hair below 0 plus L rounds to exactly L, which is the same
    // point of the window as 0.
    if (d >= length)
        d = 0.0f;

    readOffset = d;
    return window;
}

float PitchShifter::render (float input, const Window& window)
{
    buffer[static_cast<size_t> (writePos)] = input;

    const float w = static_cast<float> (writePos);
    const float direct = readAt (buffer, bufferSize, wrapPosition (w - 0.5f * windowLength, bufferSize));
    float result = direct;

    const float a = window.amount;
    if (a > 0.0001f)
    {
        const float tapA = readAt (buffer, bufferSize, wrapPosition (w - window.delayA, bufferSize));
        const float tapB = readAt (buffer, bufferSize, wrapPosition (w - window.delayB, bufferSize));
        const float wet = window.gainA * tapA + window.gainB * tapB;
        result = direct * (1.0f - a) + a * wet;
    }

    writePos = writePos + 1 < bufferSize ? writePos + 1 : 0;
    return result;
}

} // namespace quib
