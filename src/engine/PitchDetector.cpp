/*
 * Estimates pitch, YIN-style, on a mono signal that is low-passed and decimated by two. process
 * sends every second filtered sample both to the DifferenceSums accumulator and to a ring. After
 * each hop of decimated samples it calls analyse, which copies the newest window + lagMax samples
 * into frame and checks the window's energy. It then takes the difference function from the
 * accumulator, normalises it by its cumulative mean, and turns the first dip into a frequency and
 * a confidence. prepare must run first, so that the buffers and the lag range match the rate.
 */
#include "engine/PitchDetector.h"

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
// A normalised value below this ends the search at the first dip.
constexpr float kDipThreshold = 0.15f;
// When no value dips below kDipThreshold, the global minimum is still used if it is no higher than
// this.
constexpr float kFallbackLimit = 0.6f;
// Confidence is 1 − cmnd at the dip, so a voiced frame needs cmnd below 0.45 there.
constexpr float kVoicedConfidence = 0.55f;
// Cumulative-mean normalisation of diff[1 … maxLag]; a flat running sum gives 1.
void normalise (const float* diff, float* cmnd, int maxLag)
{
    cmnd[0] = 1.0f;
    double runningSum = 0.0;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        runningSum += static_cast<double> (diff[tau]);
        if (runningSum > kFlatRunningSum)
        {
            const float weighted = diff[tau] * static_cast<float> (tau);
            // cmnd[tau] = diff[tau]·tau / (diff[1] + … + diff[tau]). A constant diff of c gives
            // c·tau / (c·tau) = 1, so only lags whose difference falls below the mean so far drop
            // under 1.
            cmnd[tau] = static_cast<float> (static_cast<double> (weighted) / runningSum);
        }
        else
        {
            cmnd[tau] = 1.0f;
        }
    }
}

// The first dip below the threshold, followed to its bottom; else the global
// minimum, if it is low enough. Returns -1 when the frame has no pitch.
int findDip (const float* cmnd, int minLag, int maxLag)
{
    for (int tau = minLag; tau <= maxLag; ++tau)
    {
        if (cmnd[tau] < kDipThreshold)
        {
            // Walks downhill to the dip's local minimum, stopping at maxLag.
            while (tau < maxLag && cmnd[tau + 1] < cmnd[tau])
                ++tau;
            return tau;
        }
    }
    int best = minLag;
    for (int tau = minLag + 1; tau <= maxLag; ++tau)
        if (cmnd[tau] < cmnd[best])
            best = tau;
    // For example, a global minimum of 0.4 returns its lag, while 0.7 returns -1.
    return cmnd[best] > kFallbackLimit ? -1 : best;
}

// The dip's lag refined by a parabola through its neighbours.
float refineLag (const float* cmnd, int t, int minLag, int maxLag)
{
    // At either end of the searched range one neighbour lies outside it, so the whole lag is
    // returned.
    if (t <= minLag || t >= maxLag)
        return static_cast<float> (t);
    const float a = cmnd[t - 1];
    const float b = cmnd[t];
    const float c = cmnd[t + 1];
    const float den = 2.0f * (2.0f * b - a - c);
    // This is the vertex of the parabola through (t−1, a), (t, b), (t+1, c). With a = 0.3, b =
    // 0.1, c = 0.2, den = −0.6 and the lag moves by 0.167 toward t + 1. A near-zero den means a
    // flat top, so the whole lag is kept.
    return std::fabs (den) > 1e-9f ? static_cast<float> (t) + (c - a) / den : static_cast<float> (t);
}
} // namespace

void PitchDetector::prepare (double hostRate)
{
    // Decimated by two, lags from 1200 Hz down to 55 Hz.
    rate = 0.5 * hostRate;
    // At a 44100 Hz host, rate is 22050, so lagMax = ceil(400.9) = 401 and lagMin = floor(18.375)
    // = 18.
    lagMax = std::min (static_cast<int> (std::ceil (rate / 55.0)), 1024);
    lagMin = std::max (static_cast<int> (std::floor (rate / 1200.0)), 2);
    window = 1024;
    hop = 256;
    // window is 1024, so the ring is 8 samples longer than the F = window + lagMax samples that
    // analyse copies out.
    ring.assign (static_cast<size_t> (lagMax + 1032), 0.0f);
    frame.assign (static_cast<size_t> (window + lagMax), 0.0f);
    diff.assign (static_cast<size_t> (lagMax + 1), 0.0f);
    cmnd.assign (static_cast<size_t> (lagMax + 1), 0.0f);

    sums.prepare (window, lagMax, hop);

    // held and frameConfidence are left as they are.
    decimatePhase = false;
    ringWrite = 0;
    hopCounter = 0;
    aaState1 = aaState2 = 0.0f;
    estimate = 0.0f;
    voiced = false;
}

bool PitchDetector::process (float mono)
{
    // Two one-pole low-passes in series, each y += 0.35·(x − y), run at the host rate before every
    // other sample is dropped.
    aaState1 += kDecimationCoef * (mono - aaState1);
    aaState2 += kDecimationCoef * (aaState1 - aaState2);

    // The first call after prepare is dropped; every second call after that goes on.
    const bool push = decimatePhase;
    decimatePhase = ! decimatePhase;
    if (! push)
        return false;

    sums.push (aaState2);
    ring[static_cast<size_t> (ringWrite)] = aaState2;
    if (++ringWrite >= static_cast<int> (ring.size()))
        ringWrite = 0;

    // One analysis per hop decimated samples, which is 512 host samples.
    if (++hopCounter < hop)
        return false;
    hopCounter = 0;
    analyse();
    return true;
}

void PitchDetector::useLagSumsPath (lagsums::Path path)
{
    sums.usePath (path);
}

void PitchDetector::analyse()
{
    const int W = window;
    const int M = lagMax;
    const int F = W + M;
    const int ringSize = static_cast<int> (ring.size());

    // The F most recent decimated samples, oldest first.
    int start = ringWrite - F;
    // For example, with ringSize 1433, F 1425 and ringWrite 100, start is 108. Then 1325 samples
    // are copied from 108 to the end, and 100 from the start of the ring.
    if (start < 0)
        start += ringSize;
    const int firstPart = std::min (F, ringSize - start);
    std::memcpy (frame.data(), ring.data() + start, sizeof (float) * static_cast<size_t> (firstPart));
    std::memcpy (frame.data() + firstPart, ring.data(), sizeof (float) * static_cast<size_t> (F - firstPart));

    // Energy of the frame's oldest W samples.
    double energy = 0.0;
    for (int k = 0; k < W; ++k)
        energy += static_cast<double> (frame[(size_t) k]) * static_cast<double> (frame[(size_t) k]);

    float confidence = 0.0f;
    // (At absurdly low host rates the lag range is empty; such a frame is rejected.)
    if (energy >= kSilentFrameEnergy && lagMin <= M)
    {
        const double* frameSums = sums.completeFrame();
        diff[0] = 0.0f;
        for (int tau = 1; tau <= M; ++tau)
            diff[(size_t) tau] = static_cast<float> (frameSums[tau]);
        normalise (diff.data(), cmnd.data(), M);

        const int t = findDip (cmnd.data(), lagMin, M);
        if (t >= 0)
        {
            // For example, 22050 / 100.5 gives about 219.4 Hz.
            estimate = static_cast<float> (rate / static_cast<double> (refineLag (cmnd.data(), t, lagMin, M)));
            confidence = std::min (std::max (1.0f - cmnd[(size_t) t], 0.0f), 1.0f);
        }
    }

    // A silent frame or one without a dip leaves confidence at 0, so it is never voiced, even
    // though estimate keeps its earlier value.
    frameConfidence = confidence;
    voiced = confidence > kVoicedConfidence && estimate > 40.0f && estimate < 1500.0f;
    if (voiced)
        held = estimate;
}

} // namespace quib
