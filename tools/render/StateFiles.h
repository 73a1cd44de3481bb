#pragma once

// Plug-in state on disk: the host's state blob, as --save-state writes it and
// --load-state reads it back. A file is read with the hardened parser, and
// what reaches JUCE's VST3 host code is a document the tool writes anew from
// what it read, never the file's own text.

#include "StateDocument.h"
#include "render/Outcome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace quibrender
{
// A state file as read: its parts decoded, and the plug-in's own document
// within the component part.
struct StateFile
{
    std::optional<juce::MemoryBlock> component, controller;
    quibxml::Document plugin; // empty when the component part holds no document the plug-in reads
};

// Reads the bytes of a state file (`name` is for messages): size, the
// envelope's document, each part's stated size and data, and the plug-in's
// document in the component part.
Outcome readStateData (const juce::MemoryBlock& data, const juce::String& name, StateFile& state);

// The state as the tool hands it to the plug-in, written anew: the envelope,
// and in the component part the plug-in's document and JUCE's bypass record.
// A component part whose document cannot be read is left out.
juce::MemoryBlock cleanStateBlock (const StateFile& state);

// Restores a state file written by saveState; refuses files that hold no state.
Outcome loadState (juce::AudioPluginInstance& plugin, const juce::String& path, StateFile& state);

// Writes the plug-in's current state to PATH.
Outcome saveState (juce::AudioPluginInstance& plugin, const juce::String& path);
} // namespace quibrender
