#pragma once

// The factory presets in quibjov-render: listing them, applying one to the
// hosted plug-in (as a VST3 preset file, the way a DAW loads one), and
// writing them out for the VST3 and LV2 installs.

#include "render/Outcome.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quibrender
{
// Prints one "name<TAB>what it is for" line per preset.
void listPresets();

// Loads the preset NAME (any case) into the plug-in.
Outcome applyPreset (juce::AudioPluginInstance& plugin, const juce::String& name);

// Writes "<name>.vstpreset" for every preset into DIR (created if need be).
Outcome exportVst3Presets (const juce::String& dir);

// Writes presets.ttl into the LV2 bundle at DIR and lists the presets in its
// manifest.ttl (replacing an earlier list, so that it can run again).
Outcome exportLv2Presets (const juce::String& dir);
} // namespace quibrender
