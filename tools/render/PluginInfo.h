#pragma once

// --info: the plug-in's description, its module's factory classes and its
// parameters, printed to stdout in a form tests and scripts can parse.

#include <juce_audio_processors/juce_audio_processors.h>

namespace quibrender
{
// Prints "key: value" lines, one "class\t…" line per factory class and one
// "param\t…" line per host parameter; BUNDLEPATH is the bundle as given.
void printInfo (juce::AudioPluginInstance& plugin, const juce::String& bundlePath);
} // namespace quibrender
