#include "engine/DspBlocks.h"

#include <cmath>

namespace quib
{

float timeCoefficient (float seconds, double sampleRate)
{
    return 1.0f - expf (-1.0f / (seconds * static_cast<float> (sampleRate)));
}

float Smoother::step (float target)
{
    const float next = value + coef * (target - value);

    // In single precision the step shrinks below half an ulp of the value
    // before the gap closes; from there creep on by one ulp per sample, so the
    // value still arrives exactly on the target without a jump.
    value = (next == value && coef > 0.0f) ? std::nextafter (value, target) : next;
    return value;
}

float EnvelopeFollower::step (float a)
{
    const float c = a > env ? attack : release;
    env += c * (a - env);
    return env;
}

void Svf::set (float cutoffHz, float q)
{
    const float g = tanf (3.14159265358979323846f * cutoffHz / static_cast<float> (sampleRate));
    k = 1.0f / q;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

Svf::Out Svf::tick (float x)
{
    const float t = x - ic2eq;
    const float band = a1 * ic1eq + a2 * t;
    const float low = ic2eq + a2 * ic1eq + a3 * t;
    ic1eq = 2.0f * band - ic1eq;
    ic2eq = 2.0f * low - ic2eq;
    return { low, band, x - k * band - low };
}

void Svf::resetState()
{
    ic1eq = 0.0f;
    ic2eq = 0.0f;
}

float blep (float t, float dt)
{
    if (t < dt)
    {
        const float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }

    if (t > 1.0f - dt)
    {
        const float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }

    return 0.0f;
}

namespace
{
float advancePhase (float t, float dt)
{
    const float next = t + dt;
    return next >= 1.0f ? next - 1.0f : next;
}
} // namespace

float BlepOscillator::saw()
{
    const float t = phase;
    const float value = 2.0f * t - 1.0f - blep (t, increment);
    phase = advancePhase (t, increment);
    return value;
}

float BlepOscillator::square()
{
    const float t = phase;
    float t2 = t + 0.5f;
    if (t2 >= 1.0f)
        t2 -= 1.0f;

    const float value = (t < 0.5f ? 1.0f : -1.0f) + blep (t, increment) - blep (t2, increment);
    phase = advancePhase (t, increment);
    return value;
}

} // namespace quib
