// The voice engine's block driver: preparation, the passes over each chunk in
// signal order, the input with its level and gate, and the output stage.
#include "engine/Engine.h"
#include "engine/EngineNotes.h"

#include <algorithm>
#include <cmath>

#include "engine/CrMath.h"
#include "engine/CrMathWide.h"

namespace quib
{

namespace
{
constexpr float kGateLevel = 0.0006f;
constexpr float kMatchFloor = 0.00001f;
constexpr float kVerbBypass = 0.001f;

float sanitise (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

//==============================================================================
void Engine::prepareToPlay (double fs)
{
    sampleRate = fs;

    // Looks the CPU up now, not on the audio thread's first block.
    cr::wide::hasEightLanes();

    detector.prepare (fs);

    // Pitch shifters: a 26 ms window, at least 256 samples.
    shifterL.setSampleRate (fs);
    shifterR.setSampleRate (fs);

    noteSmooth.coef = timeCoefficient (0.006f, fs);
    glideSmooth.coef = timeCoefficient (0.060f, fs);
    gateSmooth.coef = timeCoefficient (0.008f, fs);
    matchSmooth.coef = timeCoefficient (0.080f, fs);
    matchSmooth.value = 1.0f;
    tuneSmooth.coef = timeCoefficient (0.025f, fs);
    tuneSmooth.value = 0.0f;
    levelFollower.attack = timeCoefficient (0.003f, fs);
    levelFollower.release = timeCoefficient (0.045f, fs);
    levelFollower.env = 0.0f;
    for (auto* follower : { &matchInFollower, &matchOutFollower })
    {
        follower->attack = follower->release = timeCoefficient (0.150f, fs);
        follower->env = 0.0f;
    }

    for (auto* filter : { &toneL, &toneR, &airSplit, &dcL, &dcR })
    {
        filter->sampleRate = fs;
        filter->resetState();
    }
    const auto nyquistLimit = static_cast<float> (0.45 * fs);
    airSplit.set (std::min (3200.0f, nyquistLimit), 0.7f);
    dcL.set (std::min (24.0f, nyquistLimit), 0.7f);
    dcR.set (std::min (24.0f, nyquistLimit), 0.7f);

    for (auto* osc : { &sawL, &sawUp, &sawDown, &sawR, &subSquare })
    {
        osc->sampleRate = fs;
        osc->phase = 0.0f;
    }

    plateL.prepare (fs, false);
    plateR.prepare (fs, true);
    plateL.reset();
    plateR.reset();

    // The gate's smoothed value and the displayed pitch survive a re-prepare.
    detectedNote = glidedNote = 60.0f;
    noteSmooth.value = glideSmooth.value = 60.0f;
    gate = 0.0f;
}

void Engine::processBlock (float* left, float* right, int numSamples)
{
    if (left == nullptr || numSamples <= 0)
        return;

    const BlockValues block = beginBlock();
    stereo = right != nullptr;

    for (int offset = 0; offset < numSamples; offset += kChunk)
    {
        chunk.offset = offset;
        chunk.size = std::min (kChunk, numSamples - offset);
        inputAndDetection (left + offset, right != nullptr ? right + offset : nullptr);
        tracking();
        correctionControl();
        shiftPitch();
        synthPass (block);
        tonePass (block);
        drivePass (block);
        dcPass();
        outputPass (left + offset, right != nullptr ? right + offset : nullptr);
    }

    // The glided note's frequency is for display, which reads it after the block.
    targetHz = memos.targetHz (glidedNote, noteToHz);
}

Engine::BlockValues Engine::beginBlock()
{
    glideSmooth.coef = timeCoefficient (std::max (params.glideMs, 1.0f) * 0.001f, sampleRate);

    BlockValues block;
    block.detuneUp = cr::exp2 (params.detuneCents / 1200.0f);
    block.detuneDown = cr::exp2 (-params.detuneCents / 1200.0f);
    block.resoComp = 1.0f / std::sqrt (std::max (params.reso, 1.0f));
    block.driveGain = 1.0f + 9.0f * params.drive;
    block.driveBias = 0.12f * params.drive * block.driveGain;
    block.driveNorm = std::sqrt (block.driveGain);
    block.toneLimit = static_cast<float> (0.45 * sampleRate);
    return block;
}

//==============================================================================
// Level and voice gate

float Engine::levelAndGate (float mono)
{
    const float env = levelFollower.step (std::fabs (mono));
    gate = gateSmooth.step (env > kGateLevel && detector.isVoiced() ? 1.0f : 0.0f);
    return env;
}

void Engine::inputAndDetection (const float* left, const float* right)
{
    for (int i = 0; i < chunk.size; ++i)
    {
        const auto at = static_cast<size_t> (i);
        // A non-finite host sample would poison every recursive state for good.
        const float inL = sanitise (left[i]);
        const float inR = right != nullptr ? sanitise (right[i]) : inL;
        const float mono = 0.5f * (inL + inR);

        detector.process (mono);
        chunk.env[at] = levelAndGate (mono);
        chunk.gate[at] = gate;
        chunk.heldHz[at] = detector.heldHz();
        chunk.inL[at] = inL;
        chunk.inR[at] = inR;
        chunk.mono[at] = mono;
    }
}

//==============================================================================
// Reverb, mix, level match, gain, clip

void Engine::outputPass (float* left, float* right)
{
    const int n = chunk.size;
    if (params.verb > kVerbBypass)
    {
        plateL.process (chunk.left.data(), chunk.wetL.data(), n);
        plateR.process (chunk.right.data(), chunk.wetR.data(), n);
    }
    Match match { matchInFollower, matchOutFollower, matchSmooth };
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        const StereoSample out =
            mixAndMatch (params, match, { chunk.left[i], chunk.right[i] }, { chunk.wetL[i], chunk.wetR[i] },
                         chunk.inL[i], chunk.inR[i], chunk.mono[i]);
        chunk.left[i] = out.left;
        chunk.right[i] = out.right;
    }
    matchInFollower = match.in;
    matchOutFollower = match.out;
    matchSmooth = match.gain;

    // Into the host's buffers only now, so that the loop above keeps the
    // followers in registers rather than storing them for every sample
    // the host buffer might overlap.
    std::copy_n (chunk.left.begin(), n, left);
    if (right != nullptr)
        std::copy_n (chunk.right.begin(), n, right);
}

Engine::StereoSample Engine::outputStage (StereoSample shaped, float inL, float inR, float mono)
{
    StereoSample wet { 0.0f, 0.0f };
    if (params.verb > kVerbBypass)
        wet = { plateL.process (shaped.left), plateR.process (shaped.right) };
    Match match { matchInFollower, matchOutFollower, matchSmooth };
    const StereoSample out = mixAndMatch (params, match, shaped, wet, inL, inR, mono);
    matchInFollower = match.in;
    matchOutFollower = match.out;
    matchSmooth = match.gain;
    return out;
}

// The plates' wet signal (unused while the reverb is off), the dry/wet mix,
// the level match, the output gain and the clip.
Engine::StereoSample Engine::mixAndMatch (const EngineParams& p, Match& match, StereoSample shaped, StereoSample wet,
                                          float inL, float inR, float mono)
{
    const float verb = p.verb;
    float yL = shaped.left;
    float yR = shaped.right;
    if (verb > kVerbBypass)
    {
        yL = shaped.left * (1.0f - 0.5f * verb) + wet.left * verb;
        yR = shaped.right * (1.0f - 0.5f * verb) + wet.right * verb;
    }

    const float mix = p.mix;
    float outL = yL * mix + inL * (1.0f - mix);
    float outR = yR * mix + inR * (1.0f - mix);

    if (p.match)
    {
        const float inLevel = match.in.step (std::fabs (mono));
        const float outLevel = match.out.step (std::fabs (0.5f * (outL + outR)));
        float ratio = outLevel > kMatchFloor ? inLevel / outLevel : 1.0f;
        ratio = std::min (std::max (ratio, 0.2f), 5.0f);
        const float gain = match.gain.step (ratio);
        outL *= gain;
        outR *= gain;
    }
    else
    {
        match.gain.value = 1.0f;
    }

    outL *= p.outputGain;
    outR *= p.outputGain;
    return { std::min (std::max (outL, -4.0f), 4.0f), std::min (std::max (outR, -4.0f), 4.0f) };
}

} // namespace quib
