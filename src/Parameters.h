#pragma once

// The JUCE side of the parameter table: the processor's layout, and a typed
// view of the live values for the audio thread's per-block snapshot.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "ParameterTable.h"

namespace quibparams
{

// The 27 parameters in table order, each with its range and text functions.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// The raw denormalised values of a parameter tree built from createLayout,
// looked up once and then read by table index with one atomic load each.
class LiveValues
{
public:
    explicit LiveValues (juce::AudioProcessorValueTreeState& tree);

    float operator[] (Index index) const
    {
        return values[static_cast<size_t> (index)]->load (std::memory_order_relaxed);
    }

    bool isOn (Index index) const { return (*this)[index] > 0.5f; }

private:
    std::array<std::atomic<float>*, count> values {};

    // Stands in for a parameter missing from the tree, so that no read ever
    // goes through a null pointer; holds the table's defaults.
    std::array<std::atomic<float>, count> fallback {};
};

} // namespace quibparams
