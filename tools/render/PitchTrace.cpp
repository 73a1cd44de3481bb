#include "render/PitchTrace.h"

#include "ParameterTable.h"
#include "engine/Engine.h"
#include "render/PluginHost.h"

#include <cmath>

namespace quibrender
{
namespace
{
// The hosted parameter's value in the table's own units (a choice's index).
float realValue (const std::vector<HostParameter>& parameters, quibparams::Index index)
{
    const auto& d = quibparams::definitionOf (index);
    const auto* p = findParameter (parameters, d.id);
    return p != nullptr ? valueInTableUnits (*p, d) : d.defaultValue;
}

// The engine's tracking settings from the hosted plug-in's parameters.
quib::EngineParams trackingParams (juce::AudioPluginInstance& plugin)
{
    const auto parameters = listParameters (plugin);
    quib::EngineParams params;
    params.tune = realValue (parameters, quibparams::tune) >= 0.5f;
    params.key = (int) std::lround (realValue (parameters, quibparams::key));
    std::uint16_t degrees = 0;
    for (int degree = 0; degree < quibparams::kNumDegrees; ++degree)
        if (realValue (parameters, quibparams::degreeIndex (degree)) >= 0.5f)
            degrees = (std::uint16_t) (degrees | (1u << degree));
    params.scaleMask = quib::scaleMaskFor ((int) std::lround (realValue (parameters, quibparams::scale)), degrees);
    params.glideMs = realValue (parameters, quibparams::glide);
    return params;
}
} // namespace

juce::String noteName (int midiNote)
{
    return juce::String (quibparams::kNoteNames[((midiNote % 12) + 12) % 12]) + juce::String (midiNote / 12 - 1);
}

Outcome tracePitch (juce::AudioPluginInstance& plugin, InputAudio& input, std::vector<PitchRow>& rows,
                    TraceSettings& settings)
{
    if (auto failure = input.rewind())
        return failure;
    const auto numChannels = input.numChannels();
    quib::Engine engine;
    engine.params = trackingParams (plugin);
    engine.prepareToPlay (input.sampleRate());
    settings.key = engine.params.key;
    settings.scaleMask = engine.params.scaleMask;
    settings.scaleIndex = (int) std::lround (realValue (listParameters (plugin), quibparams::scale));

    // One analysis completes every hopSize decimated samples, that is every
    // 2 · hopSize input samples counted from the start: one block each.
    const int hop = 2 * engine.detector.hopSize();
    juce::AudioBuffer<float> block (numChannels, hop);
    bool heardAVoice = false; // until then the target is only the engine's starting note
    for (juce::int64 position = 0;; position += hop)
    {
        block.clear();
        if (input.read (block.getArrayOfWritePointers(), hop) < hop)
            break; // a last part shorter than a hop completes no analysis
        double energy = 0.0;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < hop; ++i)
                energy += (double) block.getSample (c, i) * block.getSample (c, i);
        const auto rms = std::sqrt (energy / (double) (hop * numChannels));

        engine.processBlock (block.getWritePointer (0), numChannels > 1 ? block.getWritePointer (1) : nullptr, hop);

        PitchRow row;
        row.seconds = (double) (position + hop) / input.sampleRate();
        row.voiced = engine.detector.isVoiced();
        row.detectedHz = row.voiced ? engine.detector.estimateHz() : 0.0f;
        row.confidence = engine.detector.confidence();
        heardAVoice = heardAVoice || row.voiced;
        row.snappedHz = heardAVoice ? engine.targetHz : 0.0f;
        row.snappedNote = engine.glidedNote;
        row.inputDb = (float) (rms > 1e-6 ? 20.0 * std::log10 (rms) : -120.0);
        rows.push_back (row);
    }
    input.warnIfShort();
    return {};
}

Outcome writePitchCsv (const juce::File& file, const std::vector<PitchRow>& rows)
{
    juce::String text = "time_s,detected_hz,detected_note,snapped_hz,snapped_note,confidence,voiced,input_db\n";
    for (const auto& row : rows)
    {
        const auto detectedNote = row.voiced
                                      ? noteName ((int) std::lround (69.0 + 12.0 * std::log2 (row.detectedHz / 440.0)))
                                      : juce::String();
        text << juce::String (row.seconds, 4) << "," << (row.voiced ? juce::String (row.detectedHz, 2) : juce::String())
             << "," << detectedNote << "," << (row.snappedHz > 0.0f ? juce::String (row.snappedHz, 2) : juce::String())
             << "," << (row.snappedHz > 0.0f ? noteName ((int) std::lround (row.snappedNote)) : juce::String()) << ","
             << juce::String (row.confidence, 3) << "," << (row.voiced ? 1 : 0) << "," << juce::String (row.inputDb, 1)
             << "\n";
    }
    if (! file.replaceWithText (text, false, false, "\n"))
        return toolError ("cannot write " + file.getFullPathName());
    return {};
}
} // namespace quibrender
