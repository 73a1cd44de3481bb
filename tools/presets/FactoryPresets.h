#pragma once

// The factory presets, stored once as the plug-in's own state documents in
// resources/presets/ (index.txt names them) and compiled in as binary data,
// and the forms each plug-in format takes them in.

#include <juce_core/juce_core.h>

#include <vector>

namespace quibpresets
{

struct Preset
{
    juce::String file; // the document's file name in resources/presets/
    juce::String name; // as a host's preset menu shows it
    juce::String description; // one line on what it is for
    juce::String document; // the plug-in's state document (XML)
};

// Every factory preset, in menu order.
std::vector<Preset> factoryPresets();

// The preset whose name matches (ignoring case), or nullptr.
const Preset* findPreset (const std::vector<Preset>& presets, const juce::String& name);

// The plug-in's state block for the preset: the document in JUCE's binary
// XML form ("VC2!", its size, the text), as the plug-in saves its own state.
juce::MemoryBlock stateBlock (const Preset& preset);

// A VST3 preset file (.vstpreset) holding the state block as the component
// state of the class `componentClassId` (32 hexadecimal digits).
juce::MemoryBlock vst3PresetFile (const Preset& preset, const juce::String& componentClassId);

// The VST3 class ID of the plug-in's audio component.
juce::String componentClassId();

// A file name for the preset made of letters, digits, spaces and dashes.
juce::String safeFileName (const Preset& preset);

} // namespace quibpresets
