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

// Completes the plug-in's LV2 bundle at DIR: writes presets.ttl and
// quibjov.ttl (what the generated description lacks), lists them in its
// manifest.ttl (replacing an earlier list, so that it can run again) and
// mends the generated statements the LV2 schemas reject.
Outcome completeLv2Bundle (const juce::String& dir);
} // namespace quibrender
