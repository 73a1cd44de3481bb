#pragma once

// Rendering many files at once: several --in files or folders into --out-dir,
// one output per input under the input's name. Each file is rendered by a
// child quibjov-render, --jobs of them at a time, so that a file that fails
// (or crashes the plug-in) leaves the others to complete.

#include "render/CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace quibrender
{
struct BatchFile
{
    juce::File input, output;
};

// The files of options.inputPaths (a folder gives the audio files directly in
// it, in name order) and the output each one gets in options.outputDir.
// Refuses an empty list and two inputs that would write the same output.
Outcome collectBatch (const Options& options, std::vector<BatchFile>& files);

// Renders `files` with the plug-in set as `plugin` is now (its state after
// --load-state, --preset and --set, handed to every child), printing a line
// per finished file on stderr and a summary on stdout. Fails when any file
// failed, once all have been tried.
Outcome renderBatch (juce::AudioPluginInstance& plugin, const Options& options, const std::vector<BatchFile>& files);
} // namespace quibrender
