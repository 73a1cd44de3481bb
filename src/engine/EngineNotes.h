#pragma once

// Note numbers and frequencies as the engine converts them (A4 = 69 = 440 Hz),
// with its own correctly rounded exp2 and log2.

#include "engine/CrMath.h"

namespace quib
{
inline float octavesFromA4 (float note)
{
    return (note - 69.0f) / 12.0f;
}

inline float noteToHz (float note)
{
    return 440.0f * cr::exp2 (octavesFromA4 (note));
}

inline float hzToNote (float hz)
{
    return 69.0f + 12.0f * cr::log2 (hz / 440.0f);
}
} // namespace quib
