#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quib
{

namespace
{
constexpr float kDecimationCoef = 0.35f;
constexpr double kSilentFrameEnergy = 1e-7;
constexpr double kFlatRunningSum = 1e-12;
constexpr float kDipThreshold = 0.15f;
constexpr float kFallbackLimit = 0.6f;
constexpr float kVoicedConfidence = 0.55f;
constexpr float kGateLevel = 0.0006f;
constexpr float kGateOpen = 0.005f;
constexpr float kMatchFloor = 0.00001f;
constexpr float kVerbBypass = 0.001f;
constexpr int kToneRefreshInterval = 16;
constexpr int kLagsPerPass = 64;
constexpr int kMaxFrame = 1024 + 1024; // window plus the largest lag

float noteToHz (float note)
{
    return 440.0f * std::exp2 ((note - 69.0f) / 12.0f);
}

float hzToNote (float hz)
{
    return 69.0f + 12.0f * std::log2 (hz / 440.0f);
}

float shapeDrive (float x, float g, float b, float sqrtG)
{
    return std::tanh (g * x + b * (x * x)) / sqrtG;
}

// Squared-difference function of the frame for lags 1 … maxLag. Each lag's
// sum runs over k in order in double precision. A pass over the frame serves
// kLagsPerPass neighbouring lags whose accumulators sit side by side, so the
// inner loop is contiguous and the compiler vectorises it across the lags.
template <typename Sample>
void differenceFunction (const Sample* __restrict frame, float* __restrict diff, int windowSize, int maxLag)
{
    diff[0] = 0.0f;
    for (int tau = 1; tau <= maxLag; tau += kLagsPerPass)
    {
        const int lags = std::min (kLagsPerPass, maxLag - tau + 1);
        double acc[kLagsPerPass] = {};
        for (int k = 0; k < windowSize; ++k)
        {
            const double x = frame[k];
            const Sample* __restrict shifted = frame + k + tau;
            for (int j = 0; j < lags; ++j)
            {
                const double d = x - static_cast<double> (shifted[j]);
                acc[j] += d * d;
            }
        }
        for (int j = 0; j < lags; ++j)
            diff[tau + j] = static_cast<float> (acc[j]);
    }
}

// The frame widened to double once (16 KB on the stack at most), which saves
// the conversion in every lag's pass; the sums are the same either way.
void differenceFunction (const float* frame, float* diff, int windowSize, int maxLag)
{
    const int frameSize = windowSize + maxLag;
    if (frameSize > kMaxFrame)
    {
        differenceFunction<float> (frame, diff, windowSize, maxLag);
        return;
    }
    double widened[kMaxFrame];
    for (int k = 0; k < frameSize; ++k)
        widened[k] = frame[k];
    differenceFunction<double> (widened, diff, windowSize, maxLag);
}

float sanitise (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

std::uint16_t scaleMaskFor (int scaleIndex, std::uint16_t customDegrees)
{
    static constexpr std::uint16_t masks[] = { 0x4A9, 0x5AD, 0x9AD, 0xAB5, 0x4E9, 0x6AD, 0x5AB, 0xFFF };
    if (scaleIndex >= 0 && scaleIndex < 8)
        return masks[scaleIndex];
    const auto custom = static_cast<std::uint16_t> (customDegrees & 0xFFF);
    return custom != 0 ? custom : std::uint16_t (0xFFF);
}

int snapNote (float note, int key, std::uint16_t mask)
{
    const int rounded = static_cast<int> (std::round (note));
    int best = rounded;
    float bestDistance = 1.0e9f;
    for (int n = rounded - 7; n <= rounded + 7; ++n)
    {
        const int pitchClass = ((n - key) % 12 + 12) % 12;
        if ((mask >> pitchClass) & 1u)
        {
            const float distance = std::fabs (static_cast<float> (n) - note);
            if (distance < bestDistance)
            {
                best = n;
                bestDistance = distance;
            }
        }
    }
    return best;
}

float driveCurve (float x, float drive)
{
    const float g = 1.0f + 9.0f * drive;
    return shapeDrive (x, g, 0.12f * drive * g, std::sqrt (g));
}

//==============================================================================
void Engine::prepareToPlay (double fs, int maximumBlockSize)
{
    sampleRate = fs;

    // Detector: decimated by two, lags from 1200 Hz down to 55 Hz.
    detectorRate = 0.5 * fs;
    maxLag = std::min (static_cast<int> (std::ceil (detectorRate / 55.0)), 1024);
    minLag = std::max (static_cast<int> (std::floor (detectorRate / 1200.0)), 2);
    windowSize = 1024;
    ring.assign (static_cast<size_t> (maxLag + 1032), 0.0f);
    frame.assign (static_cast<size_t> (windowSize + maxLag), 0.0f);
    diff.assign (static_cast<size_t> (maxLag + 1), 0.0f);
    cmnd.assign (static_cast<size_t> (maxLag + 1), 0.0f);
    decimatePhase = false;
    ringWrite = 0;
    hopCounter = 0;
    aaState1 = aaState2 = 0.0f;
    estimateHz = estimateConfidence = 0.0f;
    hopSize = 256;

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

    monoScratch.assign (static_cast<size_t> (std::max (maximumBlockSize, 64)), 0.0f);

    // The gate's smoothed value and the displayed pitch survive a re-prepare.
    detectedNote = glidedNote = 60.0f;
    noteSmooth.value = glideSmooth.value = 60.0f;
    voiced = false;
    gate = 0.0f;
}

void Engine::processBlock (float* left, float* right, int numSamples)
{
    if (left == nullptr || numSamples <= 0)
        return;

    if (right == nullptr)
    {
        if (monoScratch.size() < static_cast<size_t> (numSamples))
            monoScratch.resize (static_cast<size_t> (numSamples), 0.0f);
        std::memcpy (monoScratch.data(), left, sizeof (float) * static_cast<size_t> (numSamples));
        right = monoScratch.data();
    }

    const BlockValues block = beginBlock();

    for (int i = 0; i < numSamples; ++i)
    {
        // A non-finite host sample would poison every recursive state for good.
        const float inL = sanitise (left[i]);
        const float inR = sanitise (right[i]);
        const float mono = 0.5f * (inL + inR);

        detectorInput (mono);
        const float env = levelAndGate (mono);
        trackNote();
        float voiceNote = 0.0f;
        const StereoSample corrected = correction (inL, inR, voiceNote);
        const StereoSample pre = synthVoice (block, voiceNote, env, mono, corrected);
        const StereoSample shaped = toneAndDrive (block, i, env, pre);
        const StereoSample out = outputStage (shaped, inL, inR, mono);

        left[i] = out.left;
        right[i] = out.right;
    }
}

Engine::BlockValues Engine::beginBlock()
{
    glideSmooth.coef = timeCoefficient (std::max (params.glideMs, 1.0f) * 0.001f, sampleRate);

    BlockValues block;
    block.detuneUp = std::exp2 (params.detuneCents / 1200.0f);
    block.detuneDown = std::exp2 (-params.detuneCents / 1200.0f);
    block.resoComp = 1.0f / std::sqrt (std::max (params.reso, 1.0f));
    block.driveGain = 1.0f + 9.0f * params.drive;
    block.driveBias = 0.12f * params.drive * block.driveGain;
    block.driveNorm = std::sqrt (block.driveGain);
    block.toneLimit = static_cast<float> (0.45 * sampleRate);
    return block;
}

//==============================================================================
// Pitch detector and gate

void Engine::detectorInput (float mono)
{
    aaState1 += kDecimationCoef * (mono - aaState1);
    aaState2 += kDecimationCoef * (aaState1 - aaState2);

    const bool push = decimatePhase;
    decimatePhase = ! decimatePhase;
    if (! push)
        return;

    ring[static_cast<size_t> (ringWrite)] = aaState2;
    if (++ringWrite >= static_cast<int> (ring.size()))
        ringWrite = 0;

    if (++hopCounter >= hopSize)
    {
        hopCounter = 0;
        analyse();
    }
}

void Engine::analyse()
{
    const int W = windowSize;
    const int M = maxLag;
    const int m = minLag;
    const int F = W + M;
    const int ringSize = static_cast<int> (ring.size());

    // The F most recent decimated samples, oldest first.
    int start = ringWrite - F;
    if (start < 0)
        start += ringSize;
    const int firstPart = std::min (F, ringSize - start);
    std::memcpy (frame.data(), ring.data() + start, sizeof (float) * static_cast<size_t> (firstPart));
    std::memcpy (frame.data() + firstPart, ring.data(), sizeof (float) * static_cast<size_t> (F - firstPart));

    float frameConfidence = 0.0f;
    double energy = 0.0;
    for (int k = 0; k < W; ++k)
        energy += static_cast<double> (frame[(size_t) k]) * static_cast<double> (frame[(size_t) k]);

    // (At absurdly low host rates the lag range is empty; such a frame is rejected.)
    if (energy >= kSilentFrameEnergy && m <= M)
    {
        differenceFunction (frame.data(), diff.data(), W, M);

        cmnd[0] = 1.0f;
        double runningSum = 0.0;
        for (int tau = 1; tau <= M; ++tau)
        {
            runningSum += static_cast<double> (diff[(size_t) tau]);
            if (runningSum > kFlatRunningSum)
            {
                const float weighted = diff[(size_t) tau] * static_cast<float> (tau);
                cmnd[(size_t) tau] = static_cast<float> (static_cast<double> (weighted) / runningSum);
            }
            else
            {
                cmnd[(size_t) tau] = 1.0f;
            }
        }

        // First dip below the threshold, followed to its bottom; else the global minimum.
        int t = -1;
        for (int tau = m; tau <= M; ++tau)
        {
            if (cmnd[(size_t) tau] < kDipThreshold)
            {
                t = tau;
                while (t < M && cmnd[(size_t) t + 1] < cmnd[(size_t) t])
                    ++t;
                break;
            }
        }
        bool accepted = true;
        if (t < 0)
        {
            t = m;
            for (int tau = m + 1; tau <= M; ++tau)
                if (cmnd[(size_t) tau] < cmnd[(size_t) t])
                    t = tau;
            accepted = ! (cmnd[(size_t) t] > kFallbackLimit);
        }

        if (accepted)
        {
            float refined = static_cast<float> (t);
            if (t > m && t < M)
            {
                const float a = cmnd[(size_t) t - 1];
                const float b = cmnd[(size_t) t];
                const float c = cmnd[(size_t) t + 1];
                const float den = 2.0f * (2.0f * b - a - c);
                if (std::fabs (den) > 1e-9f)
                    refined = static_cast<float> (t) + (c - a) / den;
            }
            estimateHz = static_cast<float> (detectorRate / static_cast<double> (refined));
            frameConfidence = std::min (std::max (1.0f - cmnd[(size_t) t], 0.0f), 1.0f);
        }
    }

    estimateConfidence = confidence = frameConfidence;
    voiced = frameConfidence > kVoicedConfidence && estimateHz > 40.0f && estimateHz < 1500.0f;
    if (voiced)
        heldHz = estimateHz;
}

float Engine::levelAndGate (float mono)
{
    const float env = levelFollower.step (std::fabs (mono));
    gate = gateSmooth.step (env > kGateLevel && voiced ? 1.0f : 0.0f);
    return env;
}

//==============================================================================
// Notes, correction

void Engine::trackNote()
{
    if (gate > kGateOpen && heldHz > 0.0f)
    {
        detectedNote = noteSmooth.step (hzToNote (heldHz));
        const int snapped = snapNote (detectedNote, params.key, params.scaleMask);
        glidedNote = glideSmooth.step (static_cast<float> (snapped));
    }
    else
    {
        glidedNote = glideSmooth.value;
    }
    targetHz = noteToHz (glidedNote);
}

Engine::StereoSample Engine::correction (float inL, float inR, float& voiceNote)
{
    const float tuneAmount = tuneSmooth.step (params.tune ? 1.0f : 0.0f);
    const float shift = gate * (glidedNote - detectedNote) * tuneAmount;
    const float exponent = shift < -12.0f ? -1.0f : std::min (shift, 12.0f) / 12.0f;
    const float ratio = std::exp2 (exponent);
    voiceNote = detectedNote + (glidedNote - detectedNote) * tuneAmount;

    StereoSample corrected;
    corrected.left = shifterL.process (inL, ratio, tuneAmount);
    corrected.right = shifterR.process (inR, ratio, tuneAmount);
    return corrected;
}

//==============================================================================
// Synth voice, tone, drive

Engine::StereoSample Engine::synthVoice (const BlockValues& block, float voiceNote, float env, float mono,
                                         StereoSample corrected)
{
    const float f = noteToHz (voiceNote);
    const auto fs = static_cast<float> (sampleRate);
    sawL.increment = f / fs;
    sawUp.increment = f * block.detuneUp / fs;
    sawDown.increment = f * block.detuneDown / fs;
    sawR.increment = f / fs;
    subSquare.increment = 0.5f * f / fs;

    const float layerL = sawL.saw() + 0.7f * sawUp.saw();
    const float layerR = sawR.saw() + 0.7f * sawDown.saw();
    const float subSig = subSquare.square() * params.sub * 0.45f;

    const float amp = 2.0f * env * gate;
    const float voiceL = (0.42f * layerL + subSig) * amp;
    const float voiceR = (0.42f * layerR + subSig) * amp;

    const float air = 0.25f * params.synth * airSplit.tick (mono).high;
    const float synthBlend = gate * params.synth;

    StereoSample pre;
    pre.left = voiceL * synthBlend + (1.0f - synthBlend) * corrected.left + air;
    pre.right = voiceR * synthBlend + (1.0f - synthBlend) * corrected.right + air;
    return pre;
}

Engine::StereoSample Engine::toneAndDrive (const BlockValues& block, int sampleIndex, float env, StereoSample pre)
{
    if (sampleIndex % kToneRefreshInterval == 0)
    {
        float cutoff = params.toneHz * (1.0f + 4.0f * params.envMod * std::min (6.0f * env, 1.0f));
        cutoff = std::min (cutoff, block.toneLimit);
        toneL.set (cutoff, params.reso);
        toneR.set (cutoff, params.reso);
    }

    const float xL = block.resoComp * toneL.tick (pre.left).low;
    const float xR = block.resoComp * toneR.tick (pre.right).low;
    const float yL = shapeDrive (xL, block.driveGain, block.driveBias, block.driveNorm);
    const float yR = shapeDrive (xR, block.driveGain, block.driveBias, block.driveNorm);

    StereoSample shaped;
    shaped.left = dcL.tick (yL).high;
    shaped.right = dcR.tick (yR).high;
    return shaped;
}

//==============================================================================
// Reverb, mix, level match, gain, clip

Engine::StereoSample Engine::outputStage (StereoSample shaped, float inL, float inR, float mono)
{
    const float verb = params.verb;
    float yL = shaped.left;
    float yR = shaped.right;
    if (verb > kVerbBypass)
    {
        const float wetL = plateL.process (shaped.left);
        const float wetR = plateR.process (shaped.right);
        yL = shaped.left * (1.0f - 0.5f * verb) + wetL * verb;
        yR = shaped.right * (1.0f - 0.5f * verb) + wetR * verb;
    }

    const float mix = params.mix;
    float outL = yL * mix + inL * (1.0f - mix);
    float outR = yR * mix + inR * (1.0f - mix);

    if (params.match)
    {
        const float inLevel = matchInFollower.step (std::fabs (mono));
        const float outLevel = matchOutFollower.step (std::fabs (0.5f * (outL + outR)));
        float ratio = outLevel > kMatchFloor ? inLevel / outLevel : 1.0f;
        ratio = std::min (std::max (ratio, 0.2f), 5.0f);
        const float gain = matchSmooth.step (ratio);
        outL *= gain;
        outR *= gain;
    }
    else
    {
        matchSmooth.value = 1.0f;
    }

    outL *= params.outputGain;
    outR *= params.outputGain;
    return { std::min (std::max (outL, -4.0f), 4.0f), std::min (std::max (outR, -4.0f), 4.0f) };
}

} // namespace quib
