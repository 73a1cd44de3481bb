#pragma once

// A picture of what the tuner heard and did (--pitch-plot): notes against
// time, the key's scale notes shaded and labelled, the detected pitch as a
// thin line whose opacity is the confidence, the snapped and glided target
// as a bold line, the rendered output's pitch (when there is an output) as a
// third line, unvoiced stretches blank, the input level in a strip
// underneath, and a legend in the title bar. 1600 × 900 pixels, PNG.

#include "render/Outcome.h"
#include "render/PitchTrace.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace quibrender
{
struct PlotTitle
{
    juce::String fileName;
    int key = 9;
    std::uint16_t scaleMask = 0xFFF;
    juce::String scaleName;
    juce::String suggestion; // what key=auto / scale=auto chose, when they did
};

// Colours the picture uses, for whoever reads it back.
namespace plotcolours
{
const juce::Colour background { 0xff16171a };
const juce::Colour scaleRow { 0xff24262c };
const juce::Colour detected { 0xff4fc3f7 };
const juce::Colour target { 0xffe53935 };
const juce::Colour output { 0xffffc107 };
const juce::Colour level { 0xff8bc34a };
} // namespace plotcolours

juce::Image drawPitchPlot (const std::vector<PitchRow>& rows, const PlotTitle& title);

Outcome writePitchPlot (const juce::File& file, const std::vector<PitchRow>& rows, const PlotTitle& title);
} // namespace quibrender
