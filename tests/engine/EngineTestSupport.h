#pragma once

// Shared helpers of the engine tests: blocks under flush-to-zero, and rendering.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/FlushToZero.h"
#include "common/VoiceSignal.h"
#include "engine/Engine.h"
#include "support/Signals.h"

namespace quibtest
{

inline void processBlock (quib::Engine& engine, float* left, float* right, int numSamples)
{
    quibsignal::ScopedFlushToZero ftz;
    engine.processBlock (left, right, numSamples);
}

// Parameters that let the corrected vocal through untouched by synth, reverb and match.
inline quib::EngineParams plainVocalParams()
{
    quib::EngineParams p;
    p.synth = 0.0f;
    p.verb = 0.0f;
    p.mix = 1.0f;
    p.drive = 0.0f;
    p.envMod = 0.0f;
    p.toneHz = 12000.0f;
    p.match = false;
    return p;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Renders a stereo signal in blocks of blockSize (the last block may be shorter).
inline Stereo renderStereo (quib::Engine& engine, const std::vector<float>& inL, const std::vector<float>& inR,
                            int blockSize)
{
    Stereo out { inL, inR };
    const int total = static_cast<int> (inL.size());
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        processBlock (engine, out.left.data() + start, out.right.data() + start, n);
    }
    return out;
}

inline std::vector<float> renderMono (quib::Engine& engine, const std::vector<float>& in, int blockSize)
{
    std::vector<float> out = in;
    const int total = static_cast<int> (in.size());
    for (int start = 0; start < total; start += blockSize)
        processBlock (engine, out.data() + start, nullptr, std::min (blockSize, total - start));
    return out;
}

} // namespace quibtest
