/*
 * Turns the argument list into Options with CLI11 and then decides which mode the run is in.
 * parseArguments registers every option, with numberFrom, settingText and notStandardInput
 * checking and rewriting option text before CLI11 converts it. After parsing it derives inputPath
 * and the demo output, then hands over to chooseMode. chooseMode settles help, version and the
 * preset and demo modes first, and otherwise delegates to chooseSuggestion or choosePluginMode,
 * which refuse options that do not fit together; choosePluginMode passes batch runs to
 * chooseBatch.
 */
#include "render/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace quibrender
{
namespace
{
// Checks that an option's text is one number from `minimum` to `maximum` (a
// whole one where `whole`), and writes it back in plain decimal, so that
// CLI11's own conversion (which reads "010" as octal) sees only that.
CLI::Validator numberFrom (double minimum, double maximum, bool whole)
{
    return CLI::Validator (
        [=] (std::string& text) -> std::string
        {
            const auto trimmed = juce::String (text).trim();
            char* end = nullptr;
            const double value = trimmed.isEmpty() ? 0.0 : std::strtod (trimmed.toRawUTF8(), &end);
            // strtod must consume every byte of the trimmed text, so "12abc" and "1 2" are
            // refused; "inf" and "nan" parse but fail the isfinite test.
            if (trimmed.isEmpty() || end != trimmed.toRawUTF8() + trimmed.getNumBytesAsUTF8()
                || ! std::isfinite (value))
                return "expects a number, got \"" + text + "\"";
            // Only digits count as whole, so "-3", "2.0" and "1e3" are refused even where their
            // value is a whole number.
            if (whole && ! trimmed.containsOnly ("0123456789"))
                return "expects a whole number, got \"" + text + "\"";
            // Both bounds are inclusive.
            if (value < minimum || value > maximum)
                return ("must lie between " + juce::String (minimum) + " and " + juce::String (maximum)).toStdString();
            // Example: "010" becomes "10", and " 0.5 " becomes 0.5 written with nine decimals; the
            // range check above keeps the cast to long long within range.
            text = whole ? std::to_string ((long long) value) : juce::String (value, 9).toStdString();
            return {};
        },
        whole ? "N" : "NUMBER");
}

const CLI::Validator settingText (
    [] (std::string& text) -> std::string
    {
        const auto equals = text.find ('=');
        // The ID is what precedes the first '=' and must not be blank, so "=3" is refused while
        // "gain=" passes with empty text.
        if (equals == std::string::npos || juce::String (text.substr (0, equals)).trim().isEmpty())
            return "expects ID=TEXT, got \"" + text + "\"";
        return {};
    },
    "ID=TEXT");

const CLI::Validator notStandardInput (
    [] (std::string& text) -> std::string
    { return isStandardStream (text) ? "standard input (-) is for --in only; give a state file" : ""; },
    "FILE");

// Several inputs, or a folder of them, rendered into --out-dir.
Outcome chooseBatch (Options& options, bool wantsInfo)
{
    // The checks run in this order, so the first problem found is the one reported.
    if (options.outputDir.isEmpty())
        return usageError ("several --in files render into a folder: give --out-dir DIR");
    if (options.inputPaths.isEmpty())
        return usageError ("--out-dir needs --in files or folders to render");
    if (wantsInfo || options.outputPath.isNotEmpty() || options.saveStatePath.isNotEmpty()
        || options.pitchCsvPath.isNotEmpty() || options.pitchPlotPath.isNotEmpty())
        return usageError ("--out-dir names its outputs after the inputs: give it without --info, --out, "
                           "--save-state, --pitch-csv or --pitch-plot");
    // A "-" among several inputs is refused here rather than in collectBatch.
    if (options.inputPaths.contains ("-"))
        return usageError ("standard input (-) is one file: render it without --out-dir");

    // The outputs are named INPUT.<format>; WAV unless --format says otherwise.
    const auto format = options.formatText.isNotEmpty() ? options.formatText : juce::String ("wav");
    // The format text is passed as the extension of a name, so chooseOutputFormat decides as it
    // would for an --out path ending that way; --format flac checks "output.flac".
    if (auto failure = chooseOutputFormat ("output." + format, options.formatText, options.bitsText,
                                           options.qualityText, options.outputFormat))
        return failure;
    options.mode = Options::Mode::batch;
    return {};
}

// --suggest-key: one input, listened to alone.
Outcome chooseSuggestion (Options& options, bool wantsInfo)
{
    // Exactly one --in is needed; none and two both fail.
    if (options.inputPaths.size() != 1)
        return usageError ("--suggest-key listens to one --in INPUT");
    if (wantsInfo || options.outputPath.isNotEmpty() || options.outputDir.isNotEmpty()
        || options.saveStatePath.isNotEmpty() || options.pitchCsvPath.isNotEmpty()
        || options.pitchPlotPath.isNotEmpty())
        return usageError ("--suggest-key prints its suggestion only: give it without --info, --out, --out-dir, "
                           "--save-state, --pitch-csv or --pitch-plot (to render with it, --set key=auto)");
    options.mode = Options::Mode::suggestKey;
    return {};
}

// The mode of a run with a plug-in, from the options given.
Outcome choosePluginMode (Options& options, bool wantsInfo)
{
    if (options.pluginPath.isEmpty())
        return usageError ("--plugin BUNDLE is required");

    // Either --out-dir or a second --in makes the run a batch, even when the other is missing;
    // chooseBatch then reports which one is.
    if (options.outputDir.isNotEmpty() || options.inputPaths.size() > 1)
        return chooseBatch (options, wantsInfo);

    // Of the single-file modes, --info comes first, then pitch analysis alone (--in with
    // --pitch-csv or --pitch-plot but no --out), then rendering, then saving the state alone.
    if (wantsInfo)
    {
        if (options.inputPath.isNotEmpty() || options.outputPath.isNotEmpty() || options.saveStatePath.isNotEmpty()
            || options.pitchCsvPath.isNotEmpty() || options.pitchPlotPath.isNotEmpty())
            return usageError ("--info prints the description only: give it without --in, --out or --save-state");
        options.mode = Options::Mode::info;
    }
    else if (options.inputPath.isNotEmpty() && options.outputPath.isEmpty()
             && (options.pitchCsvPath.isNotEmpty() || options.pitchPlotPath.isNotEmpty()))
        options.mode = Options::Mode::pitchOnly;
    else if (options.inputPath.isNotEmpty() || options.outputPath.isNotEmpty())
    {
        // Reached when either of --in and --out is given; rendering goes ahead only when both are.
        if (options.inputPath.isEmpty() || options.outputPath.isEmpty())
            return usageError ("rendering needs both --in INPUT and --out OUTPUT");
        if (auto failure = chooseOutputFormat (options.outputPath, options.formatText, options.bitsText,
                                               options.qualityText, options.outputFormat))
            return failure;
        options.mode = Options::Mode::render;
    }
    else if (options.saveStatePath.isNotEmpty())
        options.mode = Options::Mode::saveOnly;
    else
        return usageError ("nothing to do: give --info, --in/--out or --save-state");
    return {};
}

// Picks what to do from the options given, once all are read: the checks
// between options that CLI11 does not express.
Outcome chooseMode (Options& options, bool wantsInfo, bool wantsDemo, bool wantsPresetList)
{
    // Help and version skip every check below, so they work alongside any other options.
    if (options.mode == Options::Mode::help || options.mode == Options::Mode::version)
        return {};
    // --list-presets outranks the preset export options, which outrank --generate-demo.
    if (wantsPresetList)
        options.mode = Options::Mode::listPresets;
    else if (options.vst3PresetDir.isNotEmpty() || options.lv2Bundle.isNotEmpty())
        options.mode = Options::Mode::exportPresets;
    else if (wantsDemo)
        options.mode = Options::Mode::demo;
    // A mode chosen so far ends the checks, so none of these needs a plug-in or an input here.
    if (options.mode != Options::Mode::none)
        return {};

    int toStandardOutput = 0;
    for (const auto* path :
         { &options.outputPath, &options.saveStatePath, &options.pitchCsvPath, &options.pitchPlotPath })
        toStandardOutput += isStandardStream (*path) ? 1 : 0;
    // At most one of --out, --save-state, --pitch-csv and --pitch-plot may be "-", since they
    // would share the one stream.
    if (toStandardOutput > 1)
        return usageError ("only one output can go to standard output (-)");

    // With --suggest-key its own checks replace the plug-in mode choice.
    if (auto failure =
            options.suggestKey ? chooseSuggestion (options, wantsInfo) : choosePluginMode (options, wantsInfo))
        return failure;

    // Checked after the mode, so a usage error about the mode is reported first; an ID=auto
    // setting needs an input to listen to.
    for (const auto& setting : options.settings)
        if (isAutoSetting (setting) && options.inputPaths.isEmpty())
            return usageError (setting.first + "=auto listens to the input: give --in");
    return {};
}
} // namespace

Outcome parseArguments (const juce::StringArray& args, Options& options)
{
    CLI::App app { "", kToolName };
    // Called without arguments, this removes CLI11's built-in help flag, so that -h and --help can
    // be declared below as a plain flag.
    app.set_help_flag(); // --help prints our own text
    // A single-valued option given twice keeps its last value.
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    auto text = [] (const std::string& s) { return juce::String::fromUTF8 (s.c_str()); };
    auto textOption = [&] (const char* name, juce::String& field) {
        // The option's text is decoded as UTF-8 into the juce::String field.
        return app.add_option_function<std::string> (name, [&field, text] (const std::string& s) { field = text (s); });
    };
    // Repeated options (--in, --set): every one, in order.
    auto listOption = [&] (const char* name, const std::function<void (const juce::String&)>& add)
    {
        return app
            .add_option_function<std::vector<std::string>> (name,
                                                            [add, text] (const std::vector<std::string>& all)
                                                            {
                                                                for (const auto& s : all)
                                                                    add (text (s));
                                                            })
            ->allow_extra_args (false)
            ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    };

    bool wantsHelp = false, wantsVersion = false, wantsInfo = false, wantsPresetList = false;
    juce::String demoPath;
    app.add_flag ("-h,--help", wantsHelp);
    app.add_flag ("--version", wantsVersion);
    app.add_flag ("--info", wantsInfo);
    app.add_flag ("--list-presets", wantsPresetList);
    app.add_flag ("-q,--quiet", options.quiet);
    app.add_flag ("--downmix", options.downmix);
    app.add_flag ("--suggest-key", options.suggestKey);

    textOption ("--plugin", options.pluginPath);
    listOption ("--in", [&] (const juce::String& path) { options.inputPaths.add (path); });
    textOption ("--out", options.outputPath);
    textOption ("--out-dir", options.outputDir);
    // The validator runs before CLI11 converts the text, so the field receives the normalised
    // decimal.
    app.add_option ("--jobs", options.jobs)->check (numberFrom (1, 1024, true));
    textOption ("--generate-demo", demoPath);
    textOption ("--load-state", options.loadStatePath)->check (notStandardInput);
    textOption ("--save-state", options.saveStatePath);
    app.add_option ("--block", options.blockSize)->check (numberFrom (1, 1 << 16, true));
    app.add_option ("--tail", options.tailSeconds)->check (numberFrom (0, 3600, false));
    app.add_option ("--seconds", options.demoSeconds)->check (numberFrom (0.01, 3600, false));
    // The same bounds as kMinSampleRate and kMaxSampleRate.
    app.add_option ("--rate", options.demoRate)->check (numberFrom (8000, 384000, false));
    listOption ("--set",
                [&] (const juce::String& s)
                {
                    // Split at the first '=' only: "a=b=c" sets ID "a" to "b=c"; the ID is trimmed
                    // while the text is kept as given.
                    options.settings.emplace_back (s.upToFirstOccurrenceOf ("=", false, false).trim(),
                                                   s.fromFirstOccurrenceOf ("=", false, false));
                })
        ->check (settingText);
    textOption ("--pitch-csv", options.pitchCsvPath);
    textOption ("--pitch-plot", options.pitchPlotPath);
    textOption ("--format", options.formatText);
    textOption ("--bits", options.bitsText);
    textOption ("--quality", options.qualityText);
    textOption ("--preset", options.presetName);
    textOption ("--export-vst3-presets", options.vst3PresetDir);
    textOption ("--complete-lv2-bundle", options.lv2Bundle);

    std::vector<std::string> argv;
    for (const auto& arg : args)
        argv.push_back (arg.toStdString());
    std::reverse (argv.begin(), argv.end()); // CLI11 takes them last first
    try
    {
        app.parse (argv);
    }
    catch (const CLI::ParseError& e)
    {
        // Every parse error, an unknown option or a failed validator alike, becomes a usage error
        // carrying CLI11's message.
        return usageError (e.what());
    }

    // With several --in, inputPath is the last one; batch mode works from inputPaths instead.
    options.inputPath = options.inputPaths.isEmpty() ? juce::String() : options.inputPaths.strings.getLast();
    // --generate-demo writes to its own path through outputPath, overriding any --out.
    if (demoPath.isNotEmpty())
        options.outputPath = demoPath;
    // Help is preferred over version when both are given.
    if (wantsHelp)
        options.mode = Options::Mode::help;
    else if (wantsVersion)
        options.mode = Options::Mode::version;
    return chooseMode (options, wantsInfo, demoPath.isNotEmpty(), wantsPresetList);
}

juce::File fileFromArgument (const juce::String& path)
{
    // A relative path is taken from the working directory; an absolute one is kept as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace quibrender
