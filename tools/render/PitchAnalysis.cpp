/*
 * Runs a private engine over incoming audio one hop at a time: push gathers samples per channel
 * into buffer until it holds hop of them, then analyseHop measures the hop's level, feeds it to
 * the engine and appends one PitchRow read from the engine's detector and target. filled, position
 * and heardAVoice carry across push calls, so any block lengths give the same rows.
 */
#include "render/PitchAnalysis.h"

#include <algorithm>
#include <cmath>

namespace quibrender
{
PitchTracer::PitchTracer (const quib::EngineParams& params, double rate, int numChannels)
    : engine (std::make_unique<quib::Engine>()),
      sampleRate (rate)
{
    engine->params = params;
    engine->prepareToPlay (rate);
    // One analysis completes every hopSize decimated samples, that is every
    // 2 · hopSize input samples counted from the start: one block each.
    hop = 2 * engine->detector.hopSize();
    buffer.assign ((size_t) std::clamp (numChannels, 1, 2), std::vector<float> ((size_t) hop));
}

void PitchTracer::push (const float* const* channels, int numSamples, std::vector<PitchRow>& rows)
{
    for (int done = 0; done < numSamples;)
    {
        // n is bounded by both what is left of the call and the free space in the hop. With a hop
        // of 512 and filled at 0, a push of 1000 samples fills and analyses one hop, then keeps
        // 488 samples for the next call.
        const int n = std::min (numSamples - done, hop - filled);
        for (size_t c = 0; c < buffer.size(); ++c)
            std::copy (channels[c] + done, channels[c] + done + n, buffer[c].begin() + filled);
        filled += n;
        done += n;
        if (filled == hop)
            analyseHop (rows);
    }
}

void PitchTracer::analyseHop (std::vector<PitchRow>& rows)
{
    double energy = 0.0;
    for (const auto& channel : buffer)
        for (const float x : channel)
            energy += (double) x * x;
    const auto rms = std::sqrt (energy / (double) (hop * (int) buffer.size()));

    engine->processBlock (buffer[0].data(), buffer.size() > 1 ? buffer[1].data() : nullptr, hop);
    position += hop;
    filled = 0;

    PitchRow row;
    row.seconds = (double) position / sampleRate;
    row.voiced = engine->detector.isVoiced();
    row.detectedHz = row.voiced ? engine->detector.estimateHz() : 0.0f;
    row.confidence = engine->detector.confidence();
    heardAVoice = heardAVoice || row.voiced;
    row.snappedHz = heardAVoice ? engine->targetHz : 0.0f;
    row.snappedNote = engine->glidedNote;
    row.inputDb = (float) (rms > 1e-6 ? 20.0 * std::log10 (rms) : -120.0);
    rows.push_back (row);
}
} // namespace quibrender
