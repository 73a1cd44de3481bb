#pragma once

// Plug-in state on disk: the host's state blob, as --save-state writes it and
// --load-state reads it back.

#include "render/Outcome.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quibrender
{
// Restores a state file written by saveState; refuses files that hold no state.
Outcome loadState (juce::AudioPluginInstance& plugin, const juce::String& path);

// Writes the plug-in's current state to PATH.
Outcome saveState (juce::AudioPluginInstance& plugin, const juce::String& path);
} // namespace quibrender
