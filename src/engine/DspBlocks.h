#pragma once

#include <cmath>

namespace quib
{

// Exact comparison, for the places where the exact value is the point (a
// smoother that no longer moves, an argument seen before).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
inline bool exactlyEqual (float a, float b)
{
    return a == b;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Per-sample coefficient of a one-pole smoother or follower with time constant
// `seconds`: 1 - e^(-1 / (seconds * sampleRate)), in single precision.
float timeCoefficient (float seconds, double sampleRate);

// One-pole smoother that glides its value toward a target.
struct Smoother
{
    float coef = 0.01f;
    float value = 0.0f;

    // One step toward target; returns the new value. A step too small to change
    // the stored value lands exactly on the target instead of stalling short of it.
    float step (float target)
    {
        const float next = value + coef * (target - value);

        // In single precision the step shrinks below half an ulp of the value
        // before the gap closes; from there creep on by one ulp per sample, so
        // the value still arrives exactly on the target without a jump.
        value = (exactlyEqual (next, value) && coef > 0.0f) ? std::nextafter (value, target) : next;
        return value;
    }
};

// Peak follower with separate attack and release coefficients.
struct EnvelopeFollower
{
    float attack = 0.01f;
    float release = 0.001f;
    float env = 0.0f;

    // One step on a non-negative level; returns the new envelope.
    float step (float a)
    {
        const float c = a > env ? attack : release;
        env += c * (a - env);
        return env;
    }
};

// Trapezoidal (topology-preserving) state-variable filter.
struct Svf
{
    double sampleRate = 44100.0;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1eq = 0.0f, ic2eq = 0.0f;
    float k = 1.0f;

    struct Out
    {
        float low, band, high;
    };

    // Sets the coefficients for a cutoff and Q; the integrator states are kept.
    void set (float cutoffHz, float q);

    // Takes the coefficients of another filter, as set would for its cutoff and Q.
    void copyCoefficients (const Svf& other)
    {
        a1 = other.a1;
        a2 = other.a2;
        a3 = other.a3;
        k = other.k;
    }

    Out tick (float x)
    {
        const float t = x - ic2eq;
        const float band = a1 * ic1eq + a2 * t;
        const float low = ic2eq + a2 * ic1eq + a3 * t;
        ic1eq = 2.0f * band - ic1eq;
        ic2eq = 2.0f * low - ic2eq;
        return { low, band, x - k * band - low };
    }

    void resetState();
};

// Two-sample polynomial correction of a unit step at phase t, increment dt.
inline float blep (float t, float dt)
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

// Band-limited phase oscillator: saw or square, one sample per call.
struct BlepOscillator
{
    double sampleRate = 44100.0;
    float phase = 0.0f;
    float increment = 0.0f;

    // Each returns the value at the current phase, then advances the phase.
    float saw()
    {
        const float t = phase;
        const float value = 2.0f * t - 1.0f - blep (t, increment);
        advance();
        return value;
    }

    float square()
    {
        const float t = phase;
        float t2 = t + 0.5f;
        if (t2 >= 1.0f)
            t2 -= 1.0f;

        const float value = (t < 0.5f ? 1.0f : -1.0f) + blep (t, increment) - blep (t2, increment);
        advance();
        return value;
    }

private:
    void advance()
    {
        const float next = phase + increment;
        phase = next >= 1.0f ? next - 1.0f : next;
    }
};

// The last argument and result of a costly pure function, so that an argument
// that has not changed since the last sample is not computed again.
struct Memo
{
    float argument = 0.0f;
    float result = 0.0f;
    bool valid = false;

    template <typename Function>
    float operator() (float x, Function&& function)
    {
        if (! holds (x))
            store (x, function (x));
        return result;
    }

    // Whether the result for x is the one remembered.
    bool holds (float x) const
    {
        return valid && exactlyEqual (x, argument) && std::signbit (x) == std::signbit (argument);
    }

    void store (float x, float resultOfX)
    {
        argument = x;
        result = resultOfX;
        valid = true;
    }
};

} // namespace quib
