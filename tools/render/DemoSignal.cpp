#include "render/DemoSignal.h"

#include "render/AudioFiles.h"
#include "render/OutputFile.h"

#include <cmath>

namespace quibrender
{
namespace
{
// A deterministic voice-like tone: eight harmonics with a 1/k roll-off shaped by
// two formant bumps, a 5.5 Hz vibrato over a slow drift around 224 Hz, and a
// syllable envelope with short gaps; normalised to a peak of −6 dBFS.
juce::AudioBuffer<float> makeDemoSignal (double seconds, double rate)
{
    const auto length = (int) std::llround (seconds * rate);
    juce::AudioBuffer<float> audio (1, length);
    auto* out = audio.getWritePointer (0);

    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double syllable = 0.42, gap = 0.08, edge = 0.03;
    auto formantGain = [] (double hz)
    {
        auto bump = [hz] (double centre, double width) { return std::exp (-std::pow ((hz - centre) / width, 2.0)); };
        return 0.35 + bump (700.0, 250.0) + 0.6 * bump (1200.0, 300.0);
    };

    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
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
            const auto rise = juce::jmin (1.0, inSyllable / edge, (syllable - inSyllable) / edge);
            envelope = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * rise);
        }
        out[i] = (float) (sample * envelope);
    }

    const auto peak = audio.getMagnitude (0, length);
    if (peak > 0.0f)
        audio.applyGain (juce::Decibels::decibelsToGain (-6.0f) / peak);
    return audio;
}
} // namespace

Outcome generateDemo (const Options& options)
{
    const auto audio = makeDemoSignal (options.demoSeconds, options.demoRate);
    return writeFileAtomically (fileFromArgument (options.outputPath),
                                [&] (const juce::File& temp) { return writeFloatWav (temp, audio, options.demoRate); });
}
} // namespace quibrender
