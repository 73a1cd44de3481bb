#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The round illuminated on/off switch: chrome bezel, dark face that glows red
// when on, and a power symbol.
class PowerSwitch : public juce::ToggleButton
{
public:
    PowerSwitch() = default;
    ~PowerSwitch() override = default;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
