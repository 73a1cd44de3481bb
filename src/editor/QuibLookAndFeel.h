#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The font of all panel lettering: the default sans-serif at the given height.
juce::Font silkscreen (float height, bool bold);

// Draws the panel's knobs, LED toggle buttons and combo boxes, and sets the
// default colours of the widgets that JUCE draws itself.
class QuibLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuibLookAndFeel();

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Font getSliderPopupFont (juce::Slider& slider) override;
};
