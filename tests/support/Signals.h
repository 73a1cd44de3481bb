#pragma once

// Generated test signals and measurements on them (levels, single-frequency
// magnitudes, spectral peaks), shared by the in-process and out-of-process tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quibtest
{

constexpr double kTwoPi = 6.283185307179586;

inline std::vector<float> sine (double freq, double fs, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> x (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = amplitude * static_cast<float> (std::sin (kTwoPi * freq * i / fs));
    return x;
}

// A steady tone with harmonics falling as 1/h, peak level about `amplitude`.
inline std::vector<float> harmonicTone (double freq, double fs, int numSamples, float amplitude = 0.3f,
                                        int harmonics = 8)
{
    std::vector<float> x (static_cast<size_t> (numSamples));
    double norm = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        norm += 1.0 / h;
    for (int i = 0; i < numSamples; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            if (freq * h < 0.45 * fs)
                v += std::sin (kTwoPi * freq * h * i / fs) / h;
        x[(size_t) i] = static_cast<float> (amplitude * v / norm);
    }
    return x;
}

// A Hann-windowed stretch of a signal, for single-frequency measurements.
struct Windowed
{
    std::vector<double> samples;
    double windowSum = 0.0;
};

inline Windowed hannWindowed (const std::vector<float>& x, size_t start, size_t count)
{
    Windowed w;
    w.samples.resize (count);
    for (size_t n = 0; n < count; ++n)
    {
        const double hann = 0.5 - 0.5 * std::cos (kTwoPi * static_cast<double> (n) / static_cast<double> (count));
        w.windowSum += hann;
        w.samples[n] = hann * x[start + n];
    }
    return w;
}

// Magnitude of the component at freq, scaled so that a sine of amplitude A measures A.
inline double magnitudeAt (const Windowed& w, double freq, double fs)
{
    const double omega = kTwoPi * freq / fs;
    const double coef = 2.0 * std::cos (omega);
    double s1 = 0.0, s2 = 0.0;
    for (const double v : w.samples)
    {
        const double s0 = v + coef * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos (omega);
    const double im = s2 * std::sin (omega);
    return 2.0 * std::sqrt (re * re + im * im) / w.windowSum;
}

inline double magnitudeAt (const std::vector<float>& x, size_t start, size_t count, double freq, double fs)
{
    return magnitudeAt (hannWindowed (x, start, count), freq, fs);
}

// Frequency of the strongest component between lo and hi Hz, scanned in `step` Hz.
inline double peakFrequency (const std::vector<float>& x, size_t start, size_t count, double lo, double hi, double fs,
                             double step = 0.05)
{
    const auto w = hannWindowed (x, start, count);
    double best = lo, bestMagnitude = -1.0;
    for (double f = lo; f <= hi; f += step)
    {
        const double m = magnitudeAt (w, f, fs);
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = f;
        }
    }
    return best;
}

inline double rms (const std::vector<float>& x, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t n = start; n < start + count; ++n)
        sum += static_cast<double> (x[n]) * x[n];
    return std::sqrt (sum / static_cast<double> (count));
}

inline double mean (const std::vector<float>& x, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t n = start; n < start + count; ++n)
        sum += x[n];
    return sum / static_cast<double> (count);
}

} // namespace quibtest
