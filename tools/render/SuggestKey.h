#pragma once

// --suggest-key and key=auto / scale=auto: the input heard by the plug-in's
// own detector, the key finder's candidates printed, or the best applied to
// the hosted plug-in.

#include "render/AudioInput.h"
#include "render/CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quibrender
{
// Prints the best keys and scales for the input on stdout; fails (status 1)
// when the take has too few notes or no voice.
Outcome printKeySuggestion (InputAudio& input, const juce::String& inputName);

// Sets key and scale (whichever of them options.settings asks as "auto")
// from the input's suggestion, keeping the other as the plug-in has it, and
// says on stderr what was chosen. `chosen` gets the same words for a title;
// it stays empty when nothing was auto.
Outcome applyAutoSettings (juce::AudioPluginInstance& plugin, const Options& options, InputAudio& input,
                           const juce::String& inputName, juce::String& chosen);

// Which of "key" and "scale" options.settings leaves to the suggestion: those
// whose last setting is "auto".
juce::StringArray autoSettingsOf (const Options& options);

// The input's name in messages: its file name, or "standard input".
juce::String inputNameOf (const juce::String& path);
} // namespace quibrender
