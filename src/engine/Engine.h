#pragma once

#include <array>
#include <cstdint>

#include "engine/DspBlocks.h"
#include "engine/PitchDetector.h"
#include "engine/PitchShifter.h"
#include "engine/ShortPlate.h"

namespace quib
{

// Per-block snapshot of the parameters, in engine units.
struct EngineParams
{
    bool tune = false;
    int key = 0;
    std::uint16_t scaleMask = 0xFFF;
    float glideMs = 60.0f;
    float synth = 0.6f;
    float detuneCents = 12.0f;
    float sub = 0.4f;
    float toneHz = 2500.0f;
    float reso = 3.0f;
    float envMod = 0.4f;
    float drive = 0.35f;
    float verb = 0.25f;
    float mix = 1.0f;
    float outputGain = 1.0f;
    bool match = true;
};

// Pitch-class mask of a scale choice: one of the eight fixed scales (0 … 7),
// else the custom one, where bit i of customDegrees selects the degree i
// semitones above the key (none selected: chromatic).
std::uint16_t scaleMaskFor (int scaleIndex, std::uint16_t customDegrees);

// The nearest note to `note` (fractional MIDI number) whose pitch class relative
// to `key` is set in `mask`, among the notes within ±7 of the rounded one;
// ties go to the lower note.
int snapNote (float note, int key, std::uint16_t mask);

// A key and scale as the distances from each pitch class down and up to the
// nearest scale note, so that a snap takes two look-ups instead of a search.
struct ScaleSteps
{
    int key = 0;
    std::uint16_t mask = 0;
    std::array<std::uint8_t, 12> down {}, up {}; // 12: no scale note at all

    void set (int newKey, std::uint16_t newMask);
    int snap (float note) const; // snapNote (note, key, mask)

    // A snap in two steps: the candidates, which depend on the note only
    // through its rounded value and the side of it the note lies on, then
    // the choice between them by distance.
    struct Candidates
    {
        int rounded = 0, start = 0; // start: the rounded note, less one when the note lies below it
        int below = 0, above = 0;
        bool hasBelow = false, hasAbove = false;
    };
    static int roundedAndStart (float note, int& start);
    Candidates candidates (int rounded, int start) const;
    static int choose (const Candidates& c, float note);
};

// The drive's asymmetric soft clipper: tanh (g x + b x²) / √g with
// g = 1 + 9 drive, b = 0.12 drive g.
float driveCurve (float x, float drive);

// The voice engine record: every buffer and state of the audio path.
struct Engine
{
    EngineParams params;
    double sampleRate = 44100.0;

    PitchDetector detector;

    PitchShifter shifterL;
    PitchShifter shifterR;

    Smoother noteSmooth;
    Smoother glideSmooth;
    Smoother gateSmooth;
    Smoother matchSmooth;
    Smoother tuneSmooth;

    EnvelopeFollower levelFollower;
    EnvelopeFollower matchInFollower;
    EnvelopeFollower matchOutFollower;

    Svf toneL;
    Svf toneR;
    Svf airSplit;
    Svf dcL;
    Svf dcR;

    BlepOscillator sawL;
    BlepOscillator sawUp;
    BlepOscillator sawDown;
    BlepOscillator sawR;
    BlepOscillator subSquare;

    ShortPlate plateL;
    ShortPlate plateR;

    // Tracking and display values (the detector holds the detected pitch
    // and its confidence).
    float detectedNote = 60.0f;
    float glidedNote = 60.0f;
    float gate = 0.0f;
    float targetHz = 0.0f;

    // Pure functions of values that change far less often than every sample,
    // remembered from the last sample (the same results, computed less often).
    struct Memos
    {
        Memo heldNote; // note of the held frequency, which changes once per hop at most
        Memo targetHz; // frequency of the glided note
        Memo voiceHz; // frequency of the synth voice's note
        Memo ratio; // the shifters' ratio, 2^exponent
        // (voiceHz and ratio serve the one-sample correction and synthVoice;
        // the chunked passes take every sample's values at once.)
    };
    Memos memos;

    // The scale snap of the last sample's note, key and scale, and the
    // candidates of its rounded note, which the next notes usually share.
    struct SnapMemo
    {
        float note = 0.0f;
        ScaleSteps scale;
        ScaleSteps::Candidates candidates;
        int snapped = 0;
        bool valid = false;

        int operator() (float n, int k, std::uint16_t m);
    };
    SnapMemo snapMemo;

    // The note tracking's state (noteSmooth, glideSmooth, memos.heldNote,
    // snapMemo, detectedNote, glidedNote), which the tracking pass copies
    // into a local so that it stays in registers.
    struct Tracking
    {
        Smoother note, glide;
        Memo heldNote;
        SnapMemo snap;
        float detected, glided;

        void step (const EngineParams& p, float gateValue, float heldHz);
    };

    bool stereo = true; // the current block has a right channel of its own

    void prepareToPlay (double fs);

    // Processes one block in place with the current params; right is null
    // for a mono buffer, whose right-hand chain then runs on the left input
    // and its output is dropped (it still counts in the level match).
    void processBlock (float* left, float* right, int numSamples);

    // Values derived from the params once per block.
    struct BlockValues
    {
        float detuneUp = 1.0f;
        float detuneDown = 1.0f;
        float resoComp = 1.0f;
        float driveGain = 1.0f;
        float driveBias = 0.0f;
        float driveNorm = 1.0f;
        float toneLimit = 0.0f;
    };

    struct StereoSample
    {
        float left, right;
    };

    BlockValues beginBlock();

    // The per-sample stages, in the order the driver runs them.
    float levelAndGate (float mono);
    void trackNote();
    void trackNote (float gateValue, float heldHz);
    Tracking trackingState() const;
    void keep (const Tracking& tracking);
    StereoSample correction (float inL, float inR, float& voiceNote);
    StereoSample synthVoice (const BlockValues& block, float voiceNote, float env, float mono, StereoSample corrected);
    StereoSample toneAndDrive (const BlockValues& block, int sampleIndex, float env, StereoSample pre);
    StereoSample outputStage (StereoSample shaped, float inL, float inR, float mono);

    // A block runs in chunks of up to kChunk samples. Within a chunk each
    // stage runs over all its samples before the next stage starts, which
    // keeps every stage's own order of samples and operations (no later
    // stage feeds an earlier one within a block) and lets the processor
    // overlap the work of neighbouring samples.
    static constexpr int kChunk = 128;

    // What one stage hands the next, sample by sample.
    struct Chunk
    {
        int size = 0;
        int offset = 0; // of the first sample in the host block
        std::array<float, kChunk> inL {}, inR {}, mono {};
        std::array<float, kChunk> env {}, gate {}, heldHz {}, detectedNote {}, glidedNote {};
        std::array<float, kChunk> tuneAmount {}, exponent {}, voiceNote {}, ratio {}, voiceHz {};
        std::array<PitchShifter::Window, kChunk> windows {};
        std::array<float, kChunk> left {}, right {}; // the signal between stages
        std::array<float, kChunk> wetL {}, wetR {}; // the plates' outputs
        // Arguments and results of the engine's own functions taken over
        // the chunk at once, two per sample.
        std::array<float, 2 * kChunk> wideIn {}, wideOut {};
    };
    Chunk chunk;

private:
    // The stages over the chunk, in order. Each runs once per chunk, so they
    // are kept out of line, which also shows each one on its own in a profile.
#if defined(__GNUC__)
#define QUIB_PASS __attribute__ ((noinline))
#else
#define QUIB_PASS
#endif
    QUIB_PASS void inputAndDetection (const float* left, const float* right);
    QUIB_PASS void tracking();
    QUIB_PASS void correctionControl();
    QUIB_PASS void shiftPitch();
    QUIB_PASS void synthPass (const BlockValues& block);
    QUIB_PASS void tonePass (const BlockValues& block);
    QUIB_PASS void drivePass (const BlockValues& block);
    QUIB_PASS void dcPass();
    QUIB_PASS void outputPass (float* left, float* right);
#undef QUIB_PASS

    // The correction's control on one sample: the tune amount, the shift
    // as an exponent of 2 and the voice's note; then the ratio and the
    // voice's frequency; then the window both shifters share.
    struct Amounts
    {
        float tuneAmount, exponent, voiceNote;
    };
    Amounts correctionAmounts (float gateValue, float detected, float glided);
    float ratioAndVoiceHz (float exponent, float voiceNote, float& voiceHz);
    PitchShifter::Window shifterWindow (float ratio, float tuneAmount);
    StereoSample shift (float inL, float inR, const PitchShifter::Window& window);
    StereoSample synthSample (const BlockValues& block, float f, float env, float gateValue, float mono,
                              StereoSample corrected);
    StereoSample toneSample (const BlockValues& block, int sampleIndex, float env, StereoSample pre);
    void refreshTone (const BlockValues& block, float env); // the cutoff from the level
    StereoSample driveSample (const BlockValues& block, StereoSample filtered) const;
    StereoSample dcSample (StereoSample driven);
    // The level match's state, which the output pass keeps in registers.
    struct Match
    {
        EnvelopeFollower in, out;
        Smoother gain;
    };
    static StereoSample mixAndMatch (const EngineParams& p, Match& match, StereoSample shaped, StereoSample wet,
                                     float inL, float inR, float mono);
};

} // namespace quib
