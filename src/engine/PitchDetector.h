#pragma once

#include <vector>

#include "engine/DifferenceSums.h"

namespace quib
{

// YIN-style pitch detector on the input's mono sum. The input is low-passed
// and decimated by two into a ring; every 256 decimated samples one analysis
// (squared-difference function, cumulative-mean normalisation, absolute
// threshold, parabolic refinement) yields a frequency, a confidence and a
// voiced verdict. A voiced verdict also updates the held frequency, which
// the rest of the engine and the display use.
// The difference function is summed as the samples arrive (DifferenceSums),
// so a hop only normalises and searches.
class PitchDetector
{
public:
    // Sizes the buffers for the host rate and clears the analysis state. The
    // held frequency and the last confidence survive, so a display keeps
    // showing the last pitch across a re-prepare.
    void prepare (double hostRate);

    // One input sample; returns true for the sample that ran an analysis.
    bool process (float mono);

    // Chooses the instruction set of the difference function's inner loop
    // (prepare picks the fastest the CPU has); every path gives the same sums.
    void useLagSumsPath (lagsums::Path path);

    float heldHz() const { return held; }
    float confidence() const { return frameConfidence; }
    bool isVoiced() const { return voiced; }
    float estimateHz() const { return estimate; }

    double detectorRate() const { return rate; }
    int minLag() const { return lagMin; }
    int maxLag() const { return lagMax; }
    int windowSize() const { return window; }
    int hopSize() const { return hop; }

    // The last analysis's frame (oldest sample first), difference function
    // and normalised difference, for inspection.
    const std::vector<float>& lastFrame() const { return frame; }
    const std::vector<float>& lastDifference() const { return diff; }
    const std::vector<float>& lastNormalised() const { return cmnd; }

private:
    void analyse(); // the frame that just completed

    std::vector<float> ring; // decimated input, maxLag + 1032 samples
    std::vector<float> frame; // the analysed frame, window + maxLag samples
    std::vector<float> diff; // difference function, maxLag + 1 values
    std::vector<float> cmnd; // its cumulative-mean normalisation
    double rate = 22050.0;
    int window = 1024;
    int lagMin = 18;
    int lagMax = 400;
    int hop = 256;
    int ringWrite = 0;
    int hopCounter = 0;

    DifferenceSums sums; // the difference function, summed as the samples arrive
    bool decimatePhase = false;
    float aaState1 = 0.0f;
    float aaState2 = 0.0f;

    float estimate = 0.0f; // last accepted estimate
    float frameConfidence = 0.0f; // confidence of the last frame
    bool voiced = false;
    float held = 0.0f; // frequency of the last voiced frame
};

} // namespace quib
