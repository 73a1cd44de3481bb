#pragma once

// A sung melody: the voice of VoiceSignal.h (eight harmonics shaped by two
// formant bumps) moving from note to note with a short glide, vibrato, a slow
// drift of the whole pitch, and silence for rests. Plain C++, deterministic;
// the demo's phrase and the key tests' melodies.

#include <algorithm>
#include <cmath>
#include <vector>

namespace quibsignal
{
struct SungNote
{
    double note = 57.0; // MIDI note, fractional for one sung between notes; below 0: a rest
    double seconds = 0.4;
};

struct SingingStyle
{
    double vibratoCents = 30.0, vibratoHz = 5.5;
    double driftCents = 0.0, driftHz = 0.2, driftPhase = 0.0; // drift: a slow sine
    double glideSeconds = 0.05; // from one note to the next, within a phrase
    double edgeSeconds = 0.03; // fade in and out around rests
};

// The notes, one after another, normalised to a peak of −6 dBFS.
inline std::vector<float> sing (double rate, const std::vector<SungNote>& notes, const SingingStyle& style)
{
    constexpr double pi = 3.141592653589793, twoPi = 2.0 * pi;
    double total = 0.0;
    for (const auto& n : notes)
        total += n.seconds;
    std::vector<float> out ((size_t) std::llround (total * rate));

    auto formantGain = [] (double hz)
    {
        auto bump = [hz] (double centre, double width) { return std::exp (-std::pow ((hz - centre) / width, 2.0)); };
        return 0.35 + bump (700.0, 250.0) + 0.6 * bump (1200.0, 300.0);
    };

    double phase = 0.0, start = 0.0;
    size_t i = 0;
    for (size_t k = 0; k < notes.size(); start += notes[k].seconds, ++k)
    {
        const auto& n = notes[k];
        const auto end = std::min (out.size(), (size_t) std::llround ((start + n.seconds) * rate));
        if (n.note < 0.0)
        {
            i = end; // silence
            continue;
        }
        const bool afterRest = k == 0 || notes[k - 1].note < 0.0;
        const bool beforeRest = k + 1 == notes.size() || notes[k + 1].note < 0.0;
        for (; i < end; ++i)
        {
            const double t = (double) i / rate, inNote = t - start;
            double note = n.note;
            if (! afterRest && inNote < style.glideSeconds)
                note += (notes[k - 1].note - n.note) * 0.5 * (1.0 + std::cos (pi * inNote / style.glideSeconds));
            note += style.vibratoCents / 100.0 * std::sin (twoPi * style.vibratoHz * t);
            note += style.driftCents / 100.0 * std::sin (twoPi * style.driftHz * t + style.driftPhase);
            const double f0 = 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
            phase = std::fmod (phase + twoPi * f0 / rate, twoPi);

            double sample = 0.0;
            for (int h = 1; h <= 8 && h * f0 < 0.45 * rate; ++h)
                sample += formantGain (h * f0) / h * std::sin (h * phase);
            double envelope = 1.0;
            if (afterRest)
                envelope = std::min (envelope, inNote / style.edgeSeconds);
            if (beforeRest)
                envelope = std::min (envelope, (n.seconds - inNote) / style.edgeSeconds);
            envelope = std::clamp (envelope, 0.0, 1.0);
            out[i] = (float) (sample * (0.5 - 0.5 * std::cos (pi * envelope)));
        }
    }

    float peak = 0.0f;
    for (const float x : out)
        peak = std::max (peak, std::fabs (x));
    if (peak > 0.0f)
        for (auto& x : out)
            x *= std::pow (10.0f, -6.0f * 0.05f) / peak;
    return out;
}

// The demo's phrase: around A3 in A minor pentatonic, with two notes sung
// between the scale's notes (B3 and F4) and others sung a little sharp or
// flat, so that "tune" has something to correct. Repeated to fill
// `numSamples`.
inline std::vector<float> voicePhrase (double rate, int numSamples)
{
    const std::vector<SungNote> phrase = {
        { 57.0, 0.35 }, { 60.2, 0.25 }, { 59.0, 0.25 }, { 62.0, 0.35 }, { -1.0, 0.08 }, { 64.0, 0.30 },
        { 65.0, 0.25 }, { 63.8, 0.25 }, { 62.0, 0.20 }, { -1.0, 0.08 }, { 59.7, 0.30 }, { 57.0, 0.34 },
    }; // 3 s
    SingingStyle style;
    style.driftCents = 15.0;
    style.driftHz = 0.23;
    const auto once = sing (rate, phrase, style);
    std::vector<float> out ((size_t) std::max (numSamples, 0));
    for (size_t i = 0; i < out.size() && ! once.empty(); ++i)
        out[i] = once[i % once.size()];
    return out;
}
} // namespace quibsignal
