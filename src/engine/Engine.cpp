#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

#include "engine/CrMath.h"
#include "engine/CrMathPairs.h"
#include "engine/CrMathWide.h"

namespace quib
{

namespace
{
constexpr float kGateLevel = 0.0006f;
constexpr float kGateOpen = 0.005f;
constexpr float kMatchFloor = 0.00001f;
constexpr float kVerbBypass = 0.001f;
constexpr int kToneRefreshInterval = 16;

float octavesFromA4 (float note)
{
    return (note - 69.0f) / 12.0f;
}

float noteToHz (float note)
{
    return 440.0f * cr::exp2 (octavesFromA4 (note));
}

float hzToNote (float hz)
{
    return 69.0f + 12.0f * cr::log2 (hz / 440.0f);
}

// The drive's argument: gain plus an even term for asymmetry.
float driveArgument (float x, float g, float b)
{
    return g * x + b * (x * x);
}

float sanitise (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

float driveCurve (float x, float drive)
{
    const float g = 1.0f + 9.0f * drive;
    return cr::tanh (driveArgument (x, g, 0.12f * drive * g)) / std::sqrt (g);
}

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

//==============================================================================
// Notes, correction

void Engine::trackNote()
{
    trackNote (gate, detector.heldHz());
}

void Engine::trackNote (float gateValue, float heldHz)
{
    Tracking tracking = trackingState();
    tracking.step (params, gateValue, heldHz);
    keep (tracking);
}

void Engine::Tracking::step (const EngineParams& p, float gateValue, float heldHz)
{
    if (gateValue > kGateOpen && heldHz > 0.0f)
    {
        detected = note.step (heldNote (heldHz, hzToNote));
        glided = glide.step (static_cast<float> (snap (detected, p.key, p.scaleMask)));
    }
    else
    {
        glided = glide.value;
    }
}

Engine::Tracking Engine::trackingState() const
{
    return { noteSmooth, glideSmooth, memos.heldNote, snapMemo, detectedNote, glidedNote };
}

void Engine::keep (const Tracking& tracking)
{
    noteSmooth = tracking.note;
    glideSmooth = tracking.glide;
    memos.heldNote = tracking.heldNote;
    snapMemo = tracking.snap;
    detectedNote = tracking.detected;
    glidedNote = tracking.glided;
}

Engine::Amounts Engine::correctionAmounts (float gateValue, float detected, float glided)
{
    Amounts amounts;
    amounts.tuneAmount = tuneSmooth.step (params.tune ? 1.0f : 0.0f);
    const float shift = gateValue * (glided - detected) * amounts.tuneAmount;
    amounts.exponent = shift < -12.0f ? -1.0f : std::min (shift, 12.0f) / 12.0f;
    amounts.voiceNote = detected + (glided - detected) * amounts.tuneAmount;
    return amounts;
}

float Engine::ratioAndVoiceHz (float exponent, float voiceNote, float& voiceHz)
{
    // The ratio and the voice's frequency (for the synth voice) usually
    // change together, and then take one paired evaluation.
    if (! memos.ratio.holds (exponent) && ! memos.voiceHz.holds (voiceNote))
    {
        const cr::FloatPair powers = cr::exp2Pair (exponent, octavesFromA4 (voiceNote));
        memos.ratio.store (exponent, powers.first);
        memos.voiceHz.store (voiceNote, 440.0f * powers.second);
    }
    voiceHz = memos.voiceHz (voiceNote, noteToHz);
    return memos.ratio (exponent, [] (float x) { return cr::exp2 (x); });
}

PitchShifter::Window Engine::shifterWindow (float ratio, float tuneAmount)
{
    // Both shifters get the same ratio and amount, so they share one window.
    const PitchShifter::Window window = shifterL.advanceWindow (ratio, tuneAmount);
    shifterR.readOffset = shifterL.readOffset;
    return window;
}

Engine::StereoSample Engine::shift (float inL, float inR, const PitchShifter::Window& window)
{
    StereoSample corrected;
    if (stereo)
    {
        const auto both = PitchShifter::renderBoth (shifterL, shifterR, inL, inR, window);
        corrected.left = both.first;
        corrected.right = both.second;
    }
    else
    {
        corrected.left = shifterL.render (inL, window);
        // A mono buffer's right-hand input is the left one, so the right
        // shifter would give the same sample; only its line is kept current.
        shifterR.write (inR);
        corrected.right = corrected.left;
    }
    return corrected;
}

Engine::StereoSample Engine::correction (float inL, float inR, float& voiceNote)
{
    const Amounts amounts = correctionAmounts (gate, detectedNote, glidedNote);
    voiceNote = amounts.voiceNote;
    float voiceHz = 0.0f;
    const float ratio = ratioAndVoiceHz (amounts.exponent, amounts.voiceNote, voiceHz);
    return shift (inL, inR, shifterWindow (ratio, amounts.tuneAmount));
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

void Engine::tracking()
{
    Tracking tracking = trackingState();
    for (size_t i = 0; i < (size_t) chunk.size; ++i)
    {
        tracking.step (params, chunk.gate[i], chunk.heldHz[i]);
        chunk.detectedNote[i] = tracking.detected;
        chunk.glidedNote[i] = tracking.glided;
    }
    keep (tracking);
}

void Engine::correctionControl()
{
    const auto n = static_cast<size_t> (chunk.size);
    for (size_t i = 0; i < n; ++i)
    {
        const Amounts amounts = correctionAmounts (chunk.gate[i], chunk.detectedNote[i], chunk.glidedNote[i]);
        chunk.tuneAmount[i] = amounts.tuneAmount;
        chunk.exponent[i] = amounts.exponent;
        chunk.voiceNote[i] = amounts.voiceNote;
    }

    // The ratios and the voice's frequencies, all at once (ratioAndVoiceHz's
    // values, without its memos).
    auto& args = chunk.wideIn;
    auto& powers = chunk.wideOut;
    for (size_t i = 0; i < n; ++i)
    {
        args[2 * i] = chunk.exponent[i];
        args[2 * i + 1] = octavesFromA4 (chunk.voiceNote[i]);
    }
    cr::wide::exp2 (args.data(), powers.data(), 2 * chunk.size);
    for (size_t i = 0; i < n; ++i)
    {
        chunk.ratio[i] = powers[2 * i];
        chunk.voiceHz[i] = 440.0f * powers[2 * i + 1];
    }

    // The windows, their gains' cosines all at once (shifterWindow's values).
    auto& angles = chunk.wideIn;
    auto& cosines = chunk.wideOut;
    shifterL.advancePlaces (chunk.ratio.data(), chunk.tuneAmount.data(), chunk.windows.data(), angles.data(),
                            chunk.size);
    shifterR.readOffset = shifterL.readOffset;
    cr::wide::cos (angles.data(), cosines.data(), 2 * chunk.size);
    for (size_t i = 0; i < n; ++i)
        if (PitchShifter::isActive (chunk.windows[i].amount))
            PitchShifter::setGains (chunk.windows[i], cosines[2 * i], cosines[2 * i + 1]);
}

void Engine::shiftPitch()
{
    // shift over the chunk.
    const int n = chunk.size;
    if (stereo)
    {
        PitchShifter::renderBoth (shifterL, shifterR, chunk.inL.data(), chunk.inR.data(), chunk.windows.data(),
                                  chunk.left.data(), chunk.right.data(), n);
    }
    else
    {
        shifterL.render (chunk.inL.data(), chunk.windows.data(), chunk.left.data(), n);
        shifterR.write (chunk.inR.data(), n);
        std::copy_n (chunk.left.begin(), n, chunk.right.begin());
    }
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
