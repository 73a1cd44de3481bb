#pragma once

// Rendering an audio file through the plug-in, block by block, as a DAW's
// offline bounce does.

#include "render/AudioInput.h"
#include "render/CommandLine.h"
#include "render/PitchAnalysis.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quibrender
{
// Streams the input's frames through the plug-in into options.outputPath in
// options.outputFormat, in blocks of options.blockSize, followed by
// options.tailSeconds of silence. With `outputPitch`, the output is heard
// by the plug-in's own detector as it is rendered, a row per analysis hop.
Outcome render (juce::AudioPluginInstance& plugin, InputAudio& input, const Options& options,
                std::vector<PitchRow>* outputPitch = nullptr);
} // namespace quibrender
