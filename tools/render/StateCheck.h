#pragma once

// Whether the plug-in took a restored state: its values compared with those
// the state file's plug-in part holds.

#include "render/StateFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quibrender
{
// Warns on stderr (unless quiet) when the plug-in's values after restoring the
// state file `path`, read as `state`, differ from those its plug-in part holds:
// the plug-in refused it (or took only part of it); or when that part is
// damaged, and so was not restored at all.
void warnIfStateNotTaken (juce::AudioPluginInstance& plugin, const juce::String& path, const StateFile& state);
} // namespace quibrender
