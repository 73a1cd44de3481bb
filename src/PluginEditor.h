#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class QuibjovAudioProcessor;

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

// The round illuminated on/off switch: chrome bezel, dark face that glows red
// when on, and a power symbol.
class PowerSwitch : public juce::ToggleButton
{
public:
    PowerSwitch() = default;
    ~PowerSwitch() override = default;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// The plug-in window: header with logo, title and pitch readout, wooden side
// strips and three panels of controls bound to the processor's parameters.
// Members are public so that tests can inspect the controls and layout.
class QuibjovAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit QuibjovAudioProcessorEditor (QuibjovAudioProcessor& p);
    ~QuibjovAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // One rotary control with its caption; the attachment is last so that it
    // is destroyed before the slider it binds.
    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    // A titled panel behind a group of controls.
    struct Section
    {
        juce::Rectangle<int> bounds;
        juce::String title;
    };

    void setUpKnob (Knob& knob, const juce::String& parameterID, const juce::String& labelText);
    void setTuneControlsEnabled (bool enabled);
    void paintHeader (juce::Graphics& g);
    static void paintWoodCheek (juce::Graphics& g, juce::Rectangle<int> area, bool isLeft);

    QuibjovAudioProcessor& audioProcessor;
    QuibLookAndFeel lnf;

    juce::ComboBox keyBox;
    juce::ComboBox scaleBox;
    juce::Label keyLabel;
    juce::Label scaleLabel;
    juce::Label degreesLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> keyAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> scaleAttachment;

    juce::OwnedArray<juce::ToggleButton> degreeButtons;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> degreeAttachments;

    juce::ToggleButton levelMatchButton { "LEVEL MATCH" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> levelMatchAttachment;

    PowerSwitch powerSwitch;
    juce::Label tuneLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> tuneAttachment;

    juce::Image logo;

    Knob glideKnob, synthKnob, detuneKnob, subKnob, toneKnob, resoKnob;
    Knob envmodKnob, driveKnob, verbKnob, mixKnob, outputKnob;

    std::vector<Section> sections;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> readoutArea;
    juce::Rectangle<int> leftCheekArea;
    juce::Rectangle<int> rightCheekArea;

    juce::String displayNote { "--" };
    juce::String displayFrequency { "no pitch" };
    juce::String displayCaption { "DETECTED" };
    float displayConfidence = 0.0f;
    bool displayTuneOn = false;

private:
    // The tune state the key, scale and glide controls were last set for, so
    // that a switch flipped back before the timer saw it still reaches them.
    bool tuneControlsOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuibjovAudioProcessorEditor)
};
