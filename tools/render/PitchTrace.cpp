/*
 * Connects the hosted plug-in to an offline trace. traceSettings and trackingParams read key,
 * scale, degree switches, tune and glide from the plug-in's parameters. traceInput rewinds the
 * input and streams it through a PitchTracer, and tracePitch chains these. addOutputPitch merges a
 * second trace of the output into the input's rows by index, and writePitchCsv writes the rows
 * out.
 */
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
    // A parameter the plug-in does not list falls back to the table's default value.
    return p != nullptr ? valueInTableUnits (*p, d) : d.defaultValue;
}

} // namespace

TraceSettings traceSettings (juce::AudioPluginInstance& plugin)
{
    const auto parameters = listParameters (plugin);
    TraceSettings settings;
    settings.key = (int) std::lround (realValue (parameters, quibparams::key));
    settings.scaleIndex = (int) std::lround (realValue (parameters, quibparams::scale));
    // A degree switch counts as on at 0.5 or above. Degree 3 on sets bit 3, value 8, of
    // customDegrees.
    for (int degree = 0; degree < quibparams::kNumDegrees; ++degree)
        if (realValue (parameters, quibparams::degreeIndex (degree)) >= 0.5f)
            settings.customDegrees = (std::uint16_t) (settings.customDegrees | (1u << degree));
    settings.scaleMask = quib::scaleMaskFor (settings.scaleIndex, settings.customDegrees);
    return settings;
}

quib::EngineParams trackingParams (juce::AudioPluginInstance& plugin)
{
    const auto parameters = listParameters (plugin);
    // Key and scale mask come from traceSettings, so a trace's reported settings and its engine
    // parameters agree.
    const auto settings = traceSettings (plugin);
    quib::EngineParams params;
    params.tune = realValue (parameters, quibparams::tune) >= 0.5f;
    params.key = settings.key;
    params.scaleMask = settings.scaleMask;
    params.glideMs = realValue (parameters, quibparams::glide);
    return params;
}

juce::String noteName (int midiNote)
{
    // The octave is midiNote / 12 − 1, so 69 gives index 9 and octave 4. The double modulo keeps
    // the name index in 0 to 11.
    return juce::String (quibparams::kNoteNames[((midiNote % 12) + 12) % 12]) + juce::String (midiNote / 12 - 1);
}

Outcome tracePitch (juce::AudioPluginInstance& plugin, InputAudio& input, std::vector<PitchRow>& rows,
                    TraceSettings& settings)
{
    settings = traceSettings (plugin);
    return traceInput (input, trackingParams (plugin), rows);
}

Outcome traceInput (InputAudio& input, const quib::EngineParams& params, std::vector<PitchRow>& rows)
{
    if (auto failure = input.rewind())
        return failure;
    PitchTracer tracer (params, input.sampleRate(), input.numChannels());
    // The block is one hop long, so each full read completes exactly one hop in the tracer.
    juce::AudioBuffer<float> block (input.numChannels(), tracer.hopLength());
    for (;;)
    {
        const int n = input.read (block.getArrayOfWritePointers(), block.getNumSamples());
        tracer.push (block.getArrayOfReadPointers(), n, rows);
        // A short read ends the input, but its samples are still pushed first. A final partial hop
        // stays in the tracer unanalysed.
        if (n < block.getNumSamples())
            break;
    }
    input.warnIfShort();
    return {};
}

void addOutputPitch (std::vector<PitchRow>& rows, const std::vector<PitchRow>& outputRows)
{
    // Both tracers count hops from the first sample, so row i is the same hop
    // in both; the output's tail beyond the input has no input row.
    for (size_t i = 0; i < rows.size() && i < outputRows.size(); ++i)
    {
        rows[i].hasOutput = true;
        rows[i].outputVoiced = outputRows[i].voiced;
        rows[i].outputHz = outputRows[i].detectedHz;
        rows[i].outputConfidence = outputRows[i].confidence;
    }
}

Outcome writePitchCsv (const juce::File& file, const std::vector<PitchRow>& rows)
{
    // The first row alone decides whether the output columns exist, so every line gets the same
    // column count.
    const bool withOutput = ! rows.empty() && rows.front().hasOutput;
    auto noteOf = [] (float hz) { return noteName ((int) std::lround (noteOfHz (hz))); };
    juce::String text = "time_s,detected_hz,detected_note,snapped_hz,snapped_note,confidence,voiced,input_db";
    text << (withOutput ? ",output_hz,output_note,output_confidence\n" : "\n");
    for (const auto& row : rows)
    {
        // Unvoiced hops leave the detected columns empty and hops before any voice leave the
        // snapped columns empty. Time, confidence, voiced and level are written for every row.
        const auto detectedNote = row.voiced ? noteOf (row.detectedHz) : juce::String();
        text << juce::String (row.seconds, 4) << "," << (row.voiced ? juce::String (row.detectedHz, 2) : juce::String())
             << "," << detectedNote << "," << (row.snappedHz > 0.0f ? juce::String (row.snappedHz, 2) : juce::String())
             << "," << (row.snappedHz > 0.0f ? noteName ((int) std::lround (row.snappedNote)) : juce::String()) << ","
             << juce::String (row.confidence, 3) << "," << (row.voiced ? 1 : 0) << "," << juce::String (row.inputDb, 1);
        if (withOutput)
            text << "," << (row.outputVoiced ? juce::String (row.outputHz, 2) : juce::String()) << ","
                 << (row.outputVoiced ? noteOf (row.outputHz) : juce::String()) << ","
                 << juce::String (row.outputConfidence, 3);
        text << "\n";
    }
    // The text is written with LF line endings on every platform.
    if (! file.replaceWithText (text, false, false, "\n"))
        return toolError ("cannot write " + file.getFullPathName());
    return {};
}
} // namespace quibrender
