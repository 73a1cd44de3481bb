#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The painted parts of the panel that are not controls: the header band, the
// wooden side strips and the titled section panels.
namespace quibpanel
{
// The black header band with its palm silhouettes, the logo (or its lettering
// when the picture is missing) and the title.
void paintHeader (juce::Graphics& g, juce::Rectangle<int> headerArea, const juce::Image& logo);

// One wooden side strip, shaded on the edge that faces the panel.
void paintWoodCheek (juce::Graphics& g, juce::Rectangle<int> area, bool isLeft);

// A rounded panel with its title in the top-left corner and a rule after it.
void paintSection (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title);
} // namespace quibpanel
