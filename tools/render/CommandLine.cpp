#include "render/CommandLine.h"

#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace quibrender
{
namespace
{
const char* const kUsage =
    R"(Usage:
  quibjov-render --plugin BUNDLE --info [--load-state FILE] [--preset NAME] [--set ID=TEXT]...
  quibjov-render --plugin BUNDLE --in INPUT [--downmix] --out OUTPUT [--format F] [--bits B | --quality Q]
                 [--block N] [--tail SECONDS] [--load-state FILE] [--preset NAME] [--set ID=TEXT]...
                 [--save-state FILE] [--pitch-csv FILE] [--pitch-plot FILE.png]
  quibjov-render --plugin BUNDLE --in INPUT|FOLDER [--in ...]... --out-dir DIR [--jobs N] [--format F]
                 [--bits B | --quality Q] [--downmix] [--block N] [--tail SECONDS] [--load-state FILE]
                 [--preset NAME] [--set ID=TEXT]...
  quibjov-render --plugin BUNDLE [--load-state FILE] [--preset NAME] [--set ID=TEXT]... --save-state FILE
  quibjov-render --generate-demo OUTPUT.wav [--seconds S] [--rate R]
  quibjov-render --list-presets
  quibjov-render --version
  quibjov-render [--export-vst3-presets DIR] [--complete-lv2-bundle LV2_BUNDLE]
  quibjov-render --help

Every option that takes a value takes it as --option VALUE or --option=VALUE.
--quiet (-q) leaves out warnings, the progress bar and (with --out-dir) the
lines of the files that went well; errors still show.

Loads a VST3 bundle as a host does and:
  --info             prints the plug-in description as "key: value" lines, the
                     factory classes and one tab-separated line per host parameter:
                     param, index, ID, name, default text, current text, VST3 id,
                     and what it takes ("range 200 … 12000 Hz, step 1 Hz" or
                     "choices A|B|...")
  --in/--out         renders INPUT into OUTPUT at the input's rate and channel
                     count (mono or stereo), in blocks of N samples (default
                     512), with SECONDS of silence appended to let the effect
                     ring out (default 0). INPUT may be WAV (any sample format,
                     extensible, BWF), RF64, W64, AIFF/AIFC, CAF, FLAC, Ogg
                     Vorbis, Ogg Opus or MP3, at 8000 to 384000 Hz, and is read
                     to its real end whatever its header states; one that holds
                     no audio is an error
  -                  as INPUT reads audio in any of those formats from standard
                     input (copied to a temporary file first); as OUTPUT
                     (or as the file of --save-state, --pitch-csv, --pitch-plot
                     or --generate-demo, one of them) writes to standard output,
                     WAV only, once the whole file is done
  --out-dir DIR      renders every INPUT, and every audio file directly in each
                     FOLDER given as --in, into DIR (made if missing), each under
                     its input's name with the format's extension (WAV unless
                     --format says otherwise); N files at once (--jobs, default
                     one per core), each in a process of its own, with the same
                     settings; a line per file as it finishes (on stderr), then a
                     summary (on stdout): files, seconds of audio, real-time
                     factor. A file that fails leaves the others to complete,
                     and the exit status is then 1
  --downmix          takes an INPUT of up to 64 channels, mixed down to stereo
                     (the first two channels are left and right; every further
                     one goes to both sides; each side is the mean)
  --format F         wav, flac, aiff, mp3 or opus; by default the output's
                     extension decides (.wav, .flac, .aif, .aiff, .mp3, .opus),
                     and any other is refused
  --bits B           WAV, FLAC and AIFF: 16, 24 or 32 (integer PCM; FLAC up to
                     24) or float (WAV only); defaults: float for WAV, 24 for
                     FLAC and AIFF. Output of 16 or 24 bits is dithered (TPDF,
                     one least significant bit)
  --quality Q        MP3 and Opus: 0 (smallest file) to 10 (best), libsndfile's
                     compression level 1 - Q/10; default 6 for MP3 (LAME's VBR,
                     about 280 kbit/s for a stereo voice render) and 3 for Opus
                     (about 165 kbit/s for stereo). MP3 takes the MPEG rates
                     (8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100,
                     48000 Hz), Opus 8000, 12000, 16000, 24000 or 48000 Hz; an
                     input at another rate is refused
  --pitch-csv FILE   writes what the tuner heard and did, one line per analysis
                     hop: time_s, detected_hz, detected_note, snapped_hz,
                     snapped_note, confidence, voiced, input_db (the plug-in's own
                     engine run in process on INPUT with the plug-in's key, scale,
                     glide and tune); with --in, with or without --out
  --pitch-plot FILE.png
                     draws the same as a 1600 x 900 picture: notes against time
                     with the scale's notes shaded and labelled, the detected pitch
                     thin (opacity: confidence), the snapped and glided target bold,
                     and the input level in a strip underneath
  --set ID=TEXT      sets a parameter from its display text (e.g. tune=On, key=C,
                     "output=-3 dB", "tone=2.5 kHz"): a choice's name, On/Off, or
                     a number with the parameter's unit or none; other text is an
                     error, a value out of range is clamped with a warning;
                     applied after --load-state and --preset
  --preset NAME      loads a factory preset (see --list-presets), as a VST3 preset
                     file; applied after --load-state
  --load-state FILE  restores a state written by --save-state before anything else,
                     with a warning when the plug-in does not take the values the
                     file holds
  --save-state FILE  writes the plug-in state after rendering (or after the settings)
  --generate-demo    writes a 3 s mono 44.1 kHz voice-like test tone (no plug-in needed)
  --list-presets     prints each factory preset's name and what it is for
  --export-vst3-presets DIR
                     writes every factory preset as DIR/<name>.vstpreset
  --complete-lv2-bundle LV2_BUNDLE
                     adds to the plug-in's LV2 bundle the factory presets
                     (presets.ttl) and what its generated description lacks
                     (quibjov.ttl: the parameters' units), and mends the
                     generated statements the LV2 schemas reject

Outputs are written to a temporary file beside them and renamed into place only
on success; an existing output keeps its permissions. The tool refuses:
  - an output (--out, --save-state, --generate-demo) that exists and is not a
    regular file (a directory, FIFO or device), or that is the input or the
    loaded state file under any name (another spelling, a symbolic or hard link);
  - a state file larger than 1 MiB, not well-formed XML, nested too deeply, or
    whose parts state a size their data cannot hold.
An input whose header claims more audio than the file holds is rendered only up
to the file's real end, with a warning. An input of more than two channels
without --downmix, or of more than 64, is refused, and so is one on which
libsndfile does not finish a call in time (3 s, and the time to read the
whole file at 32 MiB/s): it loops on some damaged files. SIGINT or SIGTERM
stops a run and removes its temporary file; a run still going 2 s later, or at
a second signal, removes its temporary files and exits by itself.

Exit status:
  0    success
  1    an error: unreadable or refused file, plug-in that fails to load, ...
  2    a mistake on the command line
  130  interrupted by SIGINT
  143  terminated by SIGTERM
)";

// Reads a number for OPTION into `result`, refusing junk and values out of range.
template <typename Number>
Outcome parseNumber (const juce::String& option, const juce::String& text, double minimum, double maximum,
                     Number& result)
{
    // The whole text must be one number; a whole number where only one makes sense.
    const auto trimmed = text.trim().toStdString();
    char* end = nullptr;
    const double value = trimmed.empty() ? 0.0 : std::strtod (trimmed.c_str(), &end);
    if (trimmed.empty() || end != trimmed.c_str() + trimmed.size() || ! std::isfinite (value))
        return usageError (option + " expects a number, got \"" + text + "\"");
    if (std::is_integral_v<Number> && (value - std::floor (value) > 0.0 || ! text.trim().containsOnly ("0123456789")))
        return usageError (option + " expects a whole number, got \"" + text + "\"");

    if (value < minimum || value > maximum)
        return usageError (option + " must lie between " + juce::String (minimum) + " and " + juce::String (maximum));

    result = (Number) value;
    return {};
}

Outcome addSetting (Options& options, const juce::String& setting)
{
    const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
    if (! setting.containsChar ('=') || id.isEmpty())
        return usageError ("--set expects ID=TEXT, got \"" + setting + "\"");

    options.settings.emplace_back (id, setting.fromFirstOccurrenceOf ("=", false, false));
    return {};
}

// Stores the VALUE that follows OPTION on the command line.
Outcome applyOption (Options& options, const juce::String& option, const juce::String& value)
{
    if (option == "--plugin")
        options.pluginPath = value;
    else if (option == "--in")
    {
        options.inputPath = value;
        options.inputPaths.add (value);
    }
    else if (option == "--out-dir")
        options.outputDir = value;
    else if (option == "--jobs")
        return parseNumber (option, value, 1, 1024, options.jobs);
    else if (option == "--out" || option == "--generate-demo")
        options.outputPath = value;
    else if (option == "--load-state")
    {
        if (isStandardStream (value))
            return usageError ("--load-state reads a file: standard input (-) is for --in only");
        options.loadStatePath = value;
    }
    else if (option == "--save-state")
        options.saveStatePath = value;
    else if (option == "--block")
        return parseNumber (option, value, 1, 1 << 16, options.blockSize);
    else if (option == "--tail")
        return parseNumber (option, value, 0, 3600, options.tailSeconds);
    else if (option == "--seconds")
        return parseNumber (option, value, 0.01, 3600, options.demoSeconds);
    else if (option == "--rate")
        return parseNumber (option, value, 8000, 384000, options.demoRate);
    else if (option == "--set")
        return addSetting (options, value);
    else if (option == "--pitch-csv")
        options.pitchCsvPath = value;
    else if (option == "--pitch-plot")
        options.pitchPlotPath = value;
    else if (option == "--format")
        options.formatText = value;
    else if (option == "--bits")
        options.bitsText = value;
    else if (option == "--quality")
        options.qualityText = value;
    else if (option == "--preset")
        options.presetName = value;
    else if (option == "--export-vst3-presets")
        options.vst3PresetDir = value;
    else if (option == "--complete-lv2-bundle")
        options.lv2Bundle = value;
    return {};
}

// Several inputs, or a folder of them, rendered into --out-dir.
Outcome chooseBatch (Options& options, bool wantsInfo)
{
    if (options.outputDir.isEmpty())
        return usageError ("several --in files render into a folder: give --out-dir DIR");
    if (options.inputPaths.isEmpty())
        return usageError ("--out-dir needs --in files or folders to render");
    if (wantsInfo || options.outputPath.isNotEmpty() || options.saveStatePath.isNotEmpty()
        || options.pitchCsvPath.isNotEmpty() || options.pitchPlotPath.isNotEmpty())
        return usageError ("--out-dir names its outputs after the inputs: give it without --info, --out, "
                           "--save-state, --pitch-csv or --pitch-plot");
    if (options.inputPaths.contains ("-"))
        return usageError ("standard input (-) is one file: render it without --out-dir");

    // The outputs are named INPUT.<format>; WAV unless --format says otherwise.
    const auto format = options.formatText.isNotEmpty() ? options.formatText : juce::String ("wav");
    if (auto failure = chooseOutputFormat ("output." + format, options.formatText, options.bitsText,
                                           options.qualityText, options.outputFormat))
        return failure;
    options.mode = Options::Mode::batch;
    return {};
}

// Picks what to do from the options given, once all are read.
Outcome chooseMode (Options& options, bool wantsInfo, bool wantsDemo, bool wantsPresetList)
{
    if (options.mode == Options::Mode::help || options.mode == Options::Mode::version)
        return {};

    if (wantsPresetList)
    {
        options.mode = Options::Mode::listPresets;
        return {};
    }
    if (options.vst3PresetDir.isNotEmpty() || options.lv2Bundle.isNotEmpty())
    {
        options.mode = Options::Mode::exportPresets;
        return {};
    }

    if (wantsDemo)
    {
        options.mode = Options::Mode::demo;
        return {};
    }

    int toStandardOutput = 0;
    for (const auto* path :
         { &options.outputPath, &options.saveStatePath, &options.pitchCsvPath, &options.pitchPlotPath })
        toStandardOutput += isStandardStream (*path) ? 1 : 0;
    if (toStandardOutput > 1)
        return usageError ("only one output can go to standard output (-)");

    if (options.pluginPath.isEmpty())
        return usageError ("--plugin BUNDLE is required");

    if (options.outputDir.isNotEmpty() || options.inputPaths.size() > 1)
        return chooseBatch (options, wantsInfo);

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
} // namespace

Outcome parseArguments (const juce::StringArray& args, Options& options)
{
    const juce::StringArray optionsWithValue { "--plugin",
                                               "--in",
                                               "--out",
                                               "--load-state",
                                               "--save-state",
                                               "--block",
                                               "--tail",
                                               "--seconds",
                                               "--rate",
                                               "--generate-demo",
                                               "--set",
                                               "--preset",
                                               "--export-vst3-presets",
                                               "--complete-lv2-bundle",
                                               "--format",
                                               "--bits",
                                               "--quality",
                                               "--pitch-csv",
                                               "--pitch-plot",
                                               "--out-dir",
                                               "--jobs" };
    bool wantsInfo = false, wantsDemo = false, wantsPresetList = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
        {
            options.mode = Options::Mode::help;
            continue;
        }
        if (arg == "--info")
        {
            wantsInfo = true;
            continue;
        }
        if (arg == "--list-presets")
        {
            wantsPresetList = true;
            continue;
        }
        if (arg == "--version")
        {
            options.mode = Options::Mode::version;
            continue;
        }
        if (arg == "--quiet" || arg == "-q")
        {
            options.quiet = true;
            continue;
        }
        if (arg == "--downmix")
        {
            options.downmix = true;
            continue;
        }

        // --option=value as well as --option value.
        const auto name =
            arg.startsWith ("--") && arg.containsChar ('=') ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
        if (! optionsWithValue.contains (name))
            return usageError ("unknown argument \"" + arg + "\"");
        juce::String value;
        if (name != arg)
            value = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return usageError (arg + " needs a value");
        if (auto failure = applyOption (options, name, value))
            return failure;

        wantsDemo = wantsDemo || name == "--generate-demo";
    }

    return chooseMode (options, wantsInfo, wantsDemo, wantsPresetList);
}

const char* usageText()
{
    return kUsage;
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace quibrender
