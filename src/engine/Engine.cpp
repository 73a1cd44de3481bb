#include "engine/Engine.h"

#include <algorithm>

namespace quib
{

std::uint16_t scaleMaskFor (int scaleIndex, std::uint16_t customDegrees)
{
    static constexpr std::uint16_t masks[] = { 0x4A9, 0x5AD, 0x9AD, 0xAB5, 0x4E9, 0x6AD, 0x5AB, 0xFFF };
    if (scaleIndex >= 0 && scaleIndex < 8)
        return masks[scaleIndex];
    const auto custom = static_cast<std::uint16_t> (customDegrees & 0xFFF);
    return custom != 0 ? custom : std::uint16_t (0xFFF);
}

void Engine::prepareToPlay (double fs, int maximumBlockSize)
{
    sampleRate = fs;
    monoScratch.assign (static_cast<size_t> (std::max (maximumBlockSize, 64)), 0.0f);
}

void Engine::processBlock (float*, float*, int)
{
    // The audio path passes the input through until the stages are in place.
}

} // namespace quib
