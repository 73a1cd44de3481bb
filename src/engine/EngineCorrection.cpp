// The engine's note tracking and pitch correction: the detected note smoothed,
// snapped and glided, the correction's amounts and ratio, and the shifters.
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
constexpr float kGateOpen = 0.005f; // the gate above which a held pitch moves the note
} // namespace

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

} // namespace quib
