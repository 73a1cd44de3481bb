#pragma once

// The command line of quibjov-render: its options, read with CLI11, and the
// help text (UsageText.cpp). A new option gets a field in Options, a
// declaration in parseArguments and a line in the usage text.

#include "render/Outcome.h"
#include "render/OutputFormat.h"

#include <utility>
#include <vector>

namespace quibrender
{
struct Options
{
    enum class Mode
    {
        none,
        help,
        info,
        render,
        saveOnly,
        demo,
        listPresets,
        exportPresets,
        version,
        pitchOnly,
        batch,
        suggestKey
    };

    Mode mode = Mode::none;
    bool quiet = false;
    bool downmix = false;
    bool suggestKey = false; // --suggest-key
    juce::String pluginPath, inputPath, outputPath, loadStatePath, saveStatePath;
    juce::StringArray inputPaths; // every --in, in order (inputPath is the last)
    juce::String outputDir; // --out-dir: one output per input, in batch
    int jobs = 0; // --jobs: files rendered at once in batch; 0 for one per core
    juce::String presetName, vst3PresetDir, lv2Bundle;
    juce::String formatText, bitsText, qualityText; // --format, --bits and --quality as given
    juce::String pitchCsvPath, pitchPlotPath;
    OutputFormat outputFormat; // chosen from them and the output's name
    std::vector<std::pair<juce::String, juce::String>> settings;
    int blockSize = 512;
    double tailSeconds = 0.0;
    double demoSeconds = 3.0;
    double demoRate = 44100.0;
};

// Reads the arguments (without the program name) into `options` and picks the mode.
Outcome parseArguments (const juce::StringArray& args, Options& options);

// The text --help prints.
const char* usageText();

// A path given on the command line, relative to the working directory.
juce::File fileFromArgument (const juce::String& path);

// Whether a --set asks for the input's suggested key or scale (key=auto, scale=auto).
inline bool isAutoSetting (const std::pair<juce::String, juce::String>& setting)
{
    return (setting.first == "key" || setting.first == "scale") && setting.second.trim().equalsIgnoreCase ("auto");
}

// Whether a path given on the command line is "-": standard input or output.
inline bool isStandardStream (const juce::String& path)
{
    return path == "-";
}
} // namespace quibrender
