#pragma once

namespace quib
{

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
    float step (float target);
};

// Peak follower with separate attack and release coefficients.
struct EnvelopeFollower
{
    float attack = 0.01f;
    float release = 0.001f;
    float env = 0.0f;

    // One step on a non-negative level; returns the new envelope.
    float step (float a);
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
    Out tick (float x);
    void resetState();
};

// Two-sample polynomial correction of a unit step at phase t, increment dt.
float blep (float t, float dt);

// Band-limited phase oscillator: saw or square, one sample per call.
struct BlepOscillator
{
    double sampleRate = 44100.0;
    float phase = 0.0f;
    float increment = 0.0f;

    // Each returns the value at the current phase, then advances the phase.
    float saw();
    float square();
};

} // namespace quib
