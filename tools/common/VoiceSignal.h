#pragma once

// The project's one voice-like test signal, shared by the demo, the tests and
// the benchmarks. Plain C++, deterministic for a given rate and length.

#include <algorithm>
#include <cmath>
#include <vector>

namespace quibsignal
{

// A sung-like tone: eight harmonics with a 1/k roll-off shaped by two formant
// bumps, a 5.5 Hz vibrato over a slow drift around 224 Hz, and 0.42 s
// syllables with 0.08 s gaps; normalised to a peak of −6 dBFS.
inline std::vector<float> voiceSignal (double rate, int numSamples)
{
    std::vector<float> out (static_cast<size_t> (std::max (numSamples, 0)));

    constexpr double pi = 3.141592653589793;
    constexpr double twoPi = 2.0 * pi;
    constexpr double syllable = 0.42, gap = 0.08, edge = 0.03;
    auto formantGain = [] (double hz)
    {
        auto bump = [hz] (double centre, double width) { return std::exp (-std::pow ((hz - centre) / width, 2.0)); };
        return 0.35 + bump (700.0, 250.0) + 0.6 * bump (1200.0, 300.0);
    };

    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto t = static_cast<double> (i) / rate;
        const auto drift = 0.6 * std::sin (twoPi * 0.23 * t); // semitones
        const auto vibrato = 0.35 * std::sin (twoPi * 5.5 * t); // semitones
        const auto f0 = 224.0 * std::pow (2.0, (drift + vibrato) / 12.0);
        phase = std::fmod (phase + twoPi * f0 / rate, twoPi);

        double sample = 0.0;
        for (int k = 1; k <= 8; ++k)
            if (k * f0 < 0.45 * rate)
                sample += formantGain (k * f0) / k * std::sin (k * phase);

        const auto inSyllable = std::fmod (t, syllable + gap);
        double envelope = 0.0;
        if (inSyllable < syllable)
        {
            const auto rise = std::min ({ 1.0, inSyllable / edge, (syllable - inSyllable) / edge });
            envelope = 0.5 - 0.5 * std::cos (pi * rise);
        }
        out[i] = static_cast<float> (sample * envelope);
    }

    float peak = 0.0f;
    for (const float x : out)
        peak = std::max (peak, std::fabs (x));
    if (peak > 0.0f)
    {
        const float gain = std::pow (10.0f, -6.0f * 0.05f) / peak;
        for (auto& x : out)
            x *= gain;
    }
    return out;
}

// The signal's length for a duration in seconds at a rate.
inline int lengthFor (double seconds, double rate)
{
    return static_cast<int> (std::llround (seconds * rate));
}

} // namespace quibsignal
