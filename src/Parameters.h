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
// looked up once and then read by table index with one atomic load each, for
// the audio thread only. A host can set a parameter to NaN, which passes
// JUCE's range limits; such a read gives the parameter's last finite value
// instead (its initial one if it never had another).
class LiveValues
{
public:
    explicit LiveValues (juce::AudioProcessorValueTreeState& tree);

    float operator[] (Index index);

    bool isOn (Index index) { return (*this)[index] > 0.5f; }

private:
    std::array<std::atomic<float>*, count> values {};
    std::array<float, count> lastFinite {};

    // Stands in for a parameter missing from the tree, so that no read ever
    // goes through a null pointer; holds the table's defaults.
    std::array<std::atomic<float>, count> fallback {};
};

} // namespace quibparams
