// The scales and the snap of a note to the nearest note of the key and scale.
#include <cmath>
#include <iterator>

#include "engine/Engine.h"

namespace quib
{

std::uint16_t scaleMaskFor (int scaleIndex, std::uint16_t customDegrees)
{
    static constexpr std::uint16_t masks[] = { 0x4A9, 0x5AD, 0x9AD, 0xAB5, 0x4E9, 0x6AD, 0x5AB, 0xFFF };
    if (scaleIndex >= 0 && scaleIndex < static_cast<int> (std::size (masks)))
        return masks[scaleIndex];
    const auto custom = static_cast<std::uint16_t> (customDegrees & 0xFFF);
    return custom != 0 ? custom : std::uint16_t (0xFFF);
}

int snapNote (float note, int key, std::uint16_t mask)
{
    ScaleSteps scale;
    scale.set (key, mask);
    return scale.snap (note);
}

namespace
{
int pitchClassOf (int note, int key)
{
    const int pc = (note - key) % 12;
    return pc < 0 ? pc + 12 : pc;
}

// static_cast<int> (std::round (x)) without the library call where the
// fraction is exact (|x| < 2^22): halves round away from zero.
int roundToInt (float x)
{
    if (! (std::fabs (x) < 4194304.0f))
        return static_cast<int> (std::round (x));
    const int t = static_cast<int> (x);
    const float fraction = x - static_cast<float> (t);
    return fraction >= 0.5f ? t + 1 : fraction <= -0.5f ? t - 1 : t;
}
} // namespace

void ScaleSteps::set (int newKey, std::uint16_t newMask)
{
    key = newKey;
    mask = newMask;
    for (int pc = 0; pc < 12; ++pc)
    {
        int d = 0;
        while (d < 12 && ((mask >> ((pc - d + 12) % 12)) & 1u) == 0)
            ++d;
        down[(size_t) pc] = static_cast<std::uint8_t> (d);
        int u = 0;
        while (u < 12 && ((mask >> ((pc + u) % 12)) & 1u) == 0)
            ++u;
        up[(size_t) pc] = static_cast<std::uint8_t> (u);
    }
}

int ScaleSteps::snap (float note) const
{
    int start = 0;
    const int rounded = roundedAndStart (note, start);
    return choose (candidates (rounded, start), note);
}

int ScaleSteps::roundedAndStart (float note, int& start)
{
    const int rounded = roundToInt (note);
    start = static_cast<float> (rounded) > note ? rounded - 1 : rounded;
    return rounded;
}

ScaleSteps::Candidates ScaleSteps::candidates (int rounded, int start) const
{
    // Among the scale notes within ±7 of the rounded note, distance grows
    // away from `note` on either side, so the nearest is the closest one at
    // or below it or the closest one above it.
    Candidates c;
    c.rounded = rounded;
    c.start = start;
    c.below = start - down[(size_t) pitchClassOf (start, key)];
    c.above = start + 1 + up[(size_t) pitchClassOf (start + 1, key)];
    c.hasBelow = c.below >= rounded - 7;
    c.hasAbove = c.above <= rounded + 7;
    return c;
}

int ScaleSteps::choose (const Candidates& c, float note)
{
    // The nearer of the two; a tie goes to the lower.
    if (! c.hasBelow)
        return c.hasAbove ? c.above : c.rounded;
    if (! c.hasAbove)
        return c.below;
    const float belowDistance = std::fabs (static_cast<float> (c.below) - note);
    const float aboveDistance = std::fabs (static_cast<float> (c.above) - note);
    return aboveDistance < belowDistance ? c.above : c.below;
}

int Engine::SnapMemo::operator() (float n, int k, std::uint16_t m)
{
    if (valid && exactlyEqual (n, note) && k == scale.key && m == scale.mask)
        return snapped;
    int start = 0;
    const int rounded = ScaleSteps::roundedAndStart (n, start);
    if (! valid || k != scale.key || m != scale.mask)
    {
        scale.set (k, m);
        candidates = scale.candidates (rounded, start);
    }
    else if (rounded != candidates.rounded || start != candidates.start)
    {
        candidates = scale.candidates (rounded, start);
    }
    note = n;
    snapped = ScaleSteps::choose (candidates, n);
    valid = true;
    return snapped;
}

} // namespace quib
