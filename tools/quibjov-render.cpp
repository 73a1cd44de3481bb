// quibjov-render: a command-line VST3 host for offline work on the plug-in.
//
// It loads a .vst3 bundle from disk the way a DAW does (JUCE's VST3PluginFormat),
// then prints its description, renders an audio file through it, or saves and
// restores its state. It also writes a deterministic voice-like test signal.
//
// Each concern has its own file in render/: CommandLine (options, help text),
// PluginHost (the bundle and its parameters), PluginInfo (--info), AudioInput
// and AudioOutput (audio files), Render (the render loop), Batch (many files at
// once, --out-dir), PitchTrace and PitchPlot (--pitch-csv, --pitch-plot),
// PitchAnalysis (the engine's detector run offline), KeyFinder and SuggestKey
// (--suggest-key, key=auto, scale=auto), OutputFormat (--format, --bits),
// StateCheck (whether a state was taken), StateFiles (--load-state and
// --save-state), DemoSignal (--generate-demo), Presets (the factory presets)
// and OutputFile (how every output reaches the disk). This file runs them in
// order.

#include "render/AudioInput.h"
#include "render/Batch.h"
#include "render/CommandLine.h"
#include "render/DemoSignal.h"
#include "render/Interruption.h"
#include "render/OutputFile.h"
#include "render/PitchPlot.h"
#include "render/PitchTrace.h"
#include "render/PluginHost.h"
#include "render/PluginInfo.h"
#include "render/Presets.h"
#include "render/Render.h"
#include "render/StateCheck.h"
#include "render/StateFiles.h"
#include "render/SuggestKey.h"

#include "ParameterTable.h"

#include <iostream>

#include <unistd.h>

namespace
{
using namespace quibrender;

// Refuses, before any work, outputs that would replace something that is not
// a regular file or one of the run's own inputs.
Outcome checkOutputs (const Options& options)
{
    std::vector<juce::File> inputs;
    for (const auto& path : { options.inputPath, options.loadStatePath })
        if (path.isNotEmpty() && ! isStandardStream (path))
            inputs.push_back (fileFromArgument (path));

    const std::pair<const char*, juce::String> outputs[] = { { "output", options.outputPath },
                                                             { "pitch", options.pitchCsvPath },
                                                             { "pitch", options.pitchPlotPath },
                                                             { "state", options.saveStatePath } };
    for (const auto& [name, path] : outputs)
    {
        if (path.isEmpty())
            continue;
        if (isStandardStream (path))
        {
            if (isatty (STDOUT_FILENO) != 0)
                return usageError ("refusing to write " + juce::String (name)
                                   + " to standard output, which is a terminal here");
        }
        else if (auto failure = checkOutputTarget (name, fileFromArgument (path), inputs))
            return failure;
    }
    return {};
}

Outcome run (const Options& options)
{
    if (auto failure = checkOutputs (options))
        return failure;

    if (options.mode == Options::Mode::demo)
        return generateDemo (options);

    if (options.mode == Options::Mode::listPresets)
    {
        listPresets();
        return {};
    }
    if (options.mode == Options::Mode::exportPresets)
    {
        if (options.vst3PresetDir.isNotEmpty())
            if (auto failure = exportVst3Presets (options.vst3PresetDir))
                return failure;
        if (options.lv2Bundle.isNotEmpty())
            return completeLv2Bundle (options.lv2Bundle);
        return {};
    }

    // Open the input first, so that a bad file is reported before the plug-in loads.
    std::vector<BatchFile> batch;
    if (options.mode == Options::Mode::batch)
        if (auto failure = collectBatch (options, batch))
            return failure;
    InputAudio input;
    if (options.mode == Options::Mode::render || options.mode == Options::Mode::pitchOnly
        || options.mode == Options::Mode::suggestKey)
        if (auto failure = openInput (options.inputPath, input, options.downmix))
            return failure;
    const auto inputName = inputNameOf (options.inputPath);
    if (options.mode == Options::Mode::suggestKey)
        return printKeySuggestion (input, inputName);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    if (auto failure = loadPlugin (options.pluginPath, plugin))
        return failure;

    if (options.loadStatePath.isNotEmpty())
    {
        StateFile state;
        if (auto failure = loadState (*plugin, options.loadStatePath, state))
            return failure;
        warnIfStateNotTaken (*plugin, options.loadStatePath, state);
    }

    if (options.presetName.isNotEmpty())
        if (auto failure = applyPreset (*plugin, options.presetName))
            return failure;

    if (auto failure = applySettings (*plugin, options))
        return failure;

    if (options.mode == Options::Mode::batch)
        return renderBatch (*plugin, options, batch); // each child its own key=auto, scale=auto
    juce::String chosen;
    if (options.mode == Options::Mode::render || options.mode == Options::Mode::pitchOnly)
        if (auto failure = applyAutoSettings (*plugin, options, input, inputName, chosen))
            return failure;

    const bool wantsPitch = options.pitchCsvPath.isNotEmpty() || options.pitchPlotPath.isNotEmpty();
    std::vector<PitchRow> outputRows;
    if (options.mode == Options::Mode::info)
        printInfo (*plugin, options.pluginPath);
    else if (options.mode == Options::Mode::render)
        if (auto failure = render (*plugin, input, options, wantsPitch ? &outputRows : nullptr))
            return failure;

    if (wantsPitch)
    {
        std::vector<PitchRow> rows;
        TraceSettings settings;
        if (auto failure = tracePitch (*plugin, input, rows, settings))
            return failure;
        if (options.mode == Options::Mode::render)
            addOutputPitch (rows, outputRows);
        if (options.pitchCsvPath.isNotEmpty())
            if (auto failure = writeOutput (options.pitchCsvPath,
                                            [&] (const juce::File& temp) { return writePitchCsv (temp, rows); }))
                return failure;
        if (options.pitchPlotPath.isNotEmpty())
        {
            const PlotTitle title { inputName, settings.key, settings.scaleMask,
                                    quibparams::kScaleNames[settings.scaleIndex], chosen };
            if (auto failure = writeOutput (options.pitchPlotPath, [&] (const juce::File& temp)
                                            { return writePitchPlot (temp, rows, title); }))
                return failure;
        }
    }

    if (options.saveStatePath.isNotEmpty())
        return saveState (*plugin, options.saveStatePath);
    return {};
}

// Parses the command line and does the work; prints the help text on request.
Outcome parseAndRun (const juce::StringArray& args)
{
    Options options;
    if (auto failure = parseArguments (args, options))
        return failure;

    if (options.mode == Options::Mode::help)
    {
        std::cout << usageText();
        return {};
    }
    if (options.mode == Options::Mode::version)
    {
        std::cout << kToolName << " " << QUIBJOV_VERSION << std::endl;
        return {};
    }
    quietMode() = options.quiet;
    return run (options);
}
} // namespace

int main (int argc, char* argv[])
{
    installInterruptionHandlers(); // before JUCE starts any thread
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    auto failure = parseAndRun (args);
    if (! failure)
        failure = checkInterrupted();
    if (! failure)
        return 0;

    std::cerr << quibrender::kToolName << ": " << failure->message << std::endl;
    return failure->exitCode;
}
