#pragma once

// Rendering an audio file through the plug-in, block by block, as a DAW's
// offline bounce does.

#include "render/AudioFiles.h"
#include "render/CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace quibrender
{
// Streams the input's frames through the plug-in into the float WAV
// options.outputPath, in blocks of options.blockSize, followed by
// options.tailSeconds of silence.
Outcome render (juce::AudioPluginInstance& plugin, const InputAudio& input, const Options& options);
} // namespace quibrender
