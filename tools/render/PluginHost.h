#pragma once

// The plug-in as quibjov-render hosts it: loading the VST3 bundle and its
// parameters under readable IDs, listed, found and set from display text.

#include "ParameterTable.h"
#include "render/CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace quibrender
{
// Loads the first plug-in class of the bundle at PATH, as a DAW does.
Outcome loadPlugin (const juce::String& path, std::unique_ptr<juce::AudioPluginInstance>& instance);

struct HostParameter
{
    juce::HostedAudioProcessorParameter* parameter;
    juce::String id; // readable ID when known, else the VST3 number
    juce::uint32 vst3Number; // the ID the VST3 interface uses
};

// The host parameters in index order.
std::vector<HostParameter> listParameters (juce::AudioPluginInstance& plugin);

// The parameter with this readable or VST3 ID, or nullptr when there is none.
const HostParameter* findParameter (const std::vector<HostParameter>& parameters, const juce::String& id);

// Sets each ID=TEXT of options.settings, in order, through the parameter's own
// text conversion; key=auto and scale=auto are left to applyAutoSettings.
Outcome applySettings (juce::AudioPluginInstance& plugin, const Options& options);

// Sets one parameter from its display text.
Outcome applySetting (juce::AudioPluginInstance& plugin, const juce::String& id, const juce::String& text);

// The hosted parameter's value in the units of its row of the parameter
// table (a choice's index, 0 or 1 for a switch).
float valueInTableUnits (const HostParameter& parameter, const quibparams::Definition& definition);

// A number parameter's range in its own words, e.g. "200 … 12000 Hz" or "0 … 100 %".
juce::String rangeText (const quibparams::Definition& definition);
} // namespace quibrender
