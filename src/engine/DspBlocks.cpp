/*
 * Holds the out-of-line parts of the DSP blocks: the smoother's time coefficient and the
 * state-variable filter's coefficients and state reset.
 */
#include "engine/DspBlocks.h"

#include "engine/CrMath.h"

namespace quib
{

float timeCoefficient (float seconds, double sampleRate)
{
    return 1.0f - cr::exp (-1.0f / (seconds * static_cast<float> (sampleRate)));
}

void Svf::set (float cutoffHz, float q)
{
    // g is tan(π·fc/fs); a1, a2 and a3 follow from it in turn.
    const float g = cr::tan (3.14159265358979323846f * cutoffHz / static_cast<float> (sampleRate));
    k = 1.0f / q;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void Svf::resetState()
{
    ic1eq = 0.0f;
    ic2eq = 0.0f;
}

} // namespace quib
