#pragma once

// Plug-in state on disk: the host's state blob, as --save-state writes it and
// --load-state reads it back.

#include "render/Outcome.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quibrender
{
// Checks the bytes of a state file (`name` is for messages) before any of it
// reaches JUCE's state reader: size, XML nesting, and each part's stated size.
Outcome checkStateData (const juce::MemoryBlock& data, const juce::String& name);

// Restores a state file written by saveState; refuses files that hold no state.
Outcome loadState (juce::AudioPluginInstance& plugin, const juce::String& path);

// Writes the plug-in's current state to PATH.
Outcome saveState (juce::AudioPluginInstance& plugin, const juce::String& path);
} // namespace quibrender
