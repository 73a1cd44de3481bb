#pragma once

#include "ParameterTable.h"
#include "editor/PitchReadout.h"
#include "editor/PowerSwitch.h"
#include "editor/QuibLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class QuibjovAudioProcessor;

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

    void setUpKnob (Knob& knob, quibparams::Index parameter, const juce::String& labelText);
    void addChoices (juce::ComboBox& box, quibparams::Index parameter);
    void setTuneControlsEnabled (bool enabled);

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
    PitchReadout readout;

    Knob glideKnob, synthKnob, detuneKnob, subKnob, toneKnob, resoKnob;
    Knob envmodKnob, driveKnob, verbKnob, mixKnob, outputKnob;

    std::vector<Section> sections;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> readoutArea;
    juce::Rectangle<int> leftCheekArea;
    juce::Rectangle<int> rightCheekArea;

private:
    // The tune state the key, scale and glide controls were last set for, so
    // that a switch flipped back before the timer saw it still reaches them.
    bool tuneControlsOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuibjovAudioProcessorEditor)
};
