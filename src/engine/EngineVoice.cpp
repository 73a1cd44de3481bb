// The engine's synth voice, tone filter, drive and DC blocker.
#include "engine/Engine.h"
#include "engine/EngineNotes.h"

#include <algorithm>
#include <cmath>

#include "engine/CrMath.h"
#include "engine/CrMathPairs.h"
#include "engine/CrMathWide.h"

namespace quib
{

namespace
{
constexpr int kToneRefreshInterval = 16;

// The drive's argument: gain plus an even term for asymmetry.
float driveArgument (float x, float g, float b)
{
    return g * x + b * (x * x);
}
} // namespace

float driveCurve (float x, float drive)
{
    const float g = 1.0f + 9.0f * drive;
    return cr::tanh (driveArgument (x, g, 0.12f * drive * g)) / std::sqrt (g);
}

//==============================================================================
// Synth voice, tone, drive

Engine::StereoSample Engine::synthVoice (const BlockValues& block, float voiceNote, float env, float mono,
                                         StereoSample corrected)
{
    return synthSample (block, memos.voiceHz (voiceNote, noteToHz), env, gate, mono, corrected);
}

Engine::StereoSample Engine::synthSample (const BlockValues& block, float f, float env, float gateValue, float mono,
                                          StereoSample corrected)
{
    const auto fs = static_cast<float> (sampleRate);
    sawL.increment = f / fs;
    sawUp.increment = f * block.detuneUp / fs;
    sawDown.increment = f * block.detuneDown / fs;
    subSquare.increment = 0.5f * f / fs;

    // The two centre saws share their frequency and start phase, so they are
    // one oscillator; the right one follows the left.
    const float centre = sawL.saw();
    sawR.increment = sawL.increment;
    sawR.phase = sawL.phase;
    const float layerL = centre + 0.7f * sawUp.saw();
    const float layerR = centre + 0.7f * sawDown.saw();
    const float subSig = subSquare.square() * params.sub * 0.45f;

    const float amp = 2.0f * env * gateValue;
    const float voiceL = (0.42f * layerL + subSig) * amp;
    const float voiceR = (0.42f * layerR + subSig) * amp;

    const float air = 0.25f * params.synth * airSplit.tick (mono).high;
    const float synthBlend = gateValue * params.synth;

    StereoSample pre;
    pre.left = voiceL * synthBlend + (1.0f - synthBlend) * corrected.left + air;
    pre.right = voiceR * synthBlend + (1.0f - synthBlend) * corrected.right + air;
    return pre;
}

void Engine::synthPass (const BlockValues& block)
{
    for (size_t i = 0; i < (size_t) chunk.size; ++i)
    {
        const StereoSample pre = synthSample (block, chunk.voiceHz[i], chunk.env[i], chunk.gate[i], chunk.mono[i],
                                              { chunk.left[i], chunk.right[i] });
        chunk.left[i] = pre.left;
        chunk.right[i] = pre.right;
    }
}

Engine::StereoSample Engine::toneAndDrive (const BlockValues& block, int sampleIndex, float env, StereoSample pre)
{
    return dcSample (driveSample (block, toneSample (block, sampleIndex, env, pre)));
}

Engine::StereoSample Engine::toneSample (const BlockValues& block, int sampleIndex, float env, StereoSample pre)
{
    if (sampleIndex % kToneRefreshInterval == 0)
        refreshTone (block, env);
    return { block.resoComp * toneL.tick (pre.left).low, block.resoComp * toneR.tick (pre.right).low };
}

void Engine::refreshTone (const BlockValues& block, float env)
{
    float cutoff = params.toneHz * (1.0f + 4.0f * params.envMod * std::min (6.0f * env, 1.0f));
    cutoff = std::min (cutoff, block.toneLimit);
    toneL.set (cutoff, params.reso);
    toneR.copyCoefficients (toneL); // the same cutoff and Q
}

Engine::StereoSample Engine::driveSample (const BlockValues& block, StereoSample filtered) const
{
    const cr::FloatPair driven = cr::tanhPair (driveArgument (filtered.left, block.driveGain, block.driveBias),
                                               driveArgument (filtered.right, block.driveGain, block.driveBias));
    return { driven.first / block.driveNorm, driven.second / block.driveNorm };
}

Engine::StereoSample Engine::dcSample (StereoSample driven)
{
    return { dcL.tick (driven.left).high, dcR.tick (driven.right).high };
}

void Engine::tonePass (const BlockValues& block)
{
    // toneSample over the chunk, in runs from one refresh of the cutoff to
    // the next, each with the filters in registers.
    for (int i = 0; i < chunk.size;)
    {
        const int phase = (chunk.offset + i) % kToneRefreshInterval;
        if (phase == 0)
            refreshTone (block, chunk.env[(size_t) i]);
        const int end = std::min (chunk.size, i + kToneRefreshInterval - phase);
        Svf filterL = toneL, filterR = toneR;
        for (; i < end; ++i)
        {
            const auto at = static_cast<size_t> (i);
            chunk.left[at] = block.resoComp * filterL.tick (chunk.left[at]).low;
            chunk.right[at] = block.resoComp * filterR.tick (chunk.right[at]).low;
        }
        toneL = filterL;
        toneR = filterR;
    }
}

void Engine::drivePass (const BlockValues& block)
{
    // driveSample's values, the samples' tanh all at once: nothing here
    // depends on an earlier sample.
    const auto n = static_cast<size_t> (chunk.size);
    auto& args = chunk.wideIn;
    auto& driven = chunk.wideOut;
    for (size_t i = 0; i < n; ++i)
    {
        args[2 * i] = driveArgument (chunk.left[i], block.driveGain, block.driveBias);
        args[2 * i + 1] = driveArgument (chunk.right[i], block.driveGain, block.driveBias);
    }
    cr::wide::tanh (args.data(), driven.data(), 2 * chunk.size);
    for (size_t i = 0; i < n; ++i)
    {
        chunk.left[i] = driven[2 * i] / block.driveNorm;
        chunk.right[i] = driven[2 * i + 1] / block.driveNorm;
    }
}

void Engine::dcPass()
{
    for (size_t i = 0; i < (size_t) chunk.size; ++i)
    {
        const StereoSample shaped = dcSample ({ chunk.left[i], chunk.right[i] });
        chunk.left[i] = shaped.left;
        chunk.right[i] = shaped.right;
    }
}

} // namespace quib
