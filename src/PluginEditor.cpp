#include "PluginEditor.h"

#include "BinaryData.h"
#include "PluginProcessor.h"
#include "QuibColour.h"
#include "editor/QuibPanel.h"

namespace
{
// Captions of the custom-scale degree toggles, by semitones above the key.
const char* const kDegreeLabels[quibparams::kNumDegrees] = { "1",  "b2", "2",  "b3", "3",  "4",
                                                             "b5", "5",  "b6", "6",  "b7", "7" };

const char* parameterID (quibparams::Index index)
{
    return quibparams::definitionOf (index).id;
}
} // namespace

//==============================================================================
QuibjovAudioProcessorEditor::QuibjovAudioProcessorEditor (QuibjovAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p)
{
    using namespace quibcolour;
    using Apvts = juce::AudioProcessorValueTreeState;

    setLookAndFeel (&lnf);

    addChoices (keyBox, quibparams::key);
    addChoices (scaleBox, quibparams::scale);

    addAndMakeVisible (keyBox);
    addAndMakeVisible (scaleBox);

    const std::pair<juce::Label*, const char*> captions[] = { { &keyLabel, "KEY" },
                                                              { &scaleLabel, "SCALE" },
                                                              { &degreesLabel, "DEGREES" } };
    for (const auto& [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (silkscreen (9.5f, true));
        label->setColour (juce::Label::textColourId, dimChrome);
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*label);
    }

    keyAttachment =
        std::make_unique<Apvts::ComboBoxAttachment> (audioProcessor.apvts, parameterID (quibparams::key), keyBox);
    scaleAttachment =
        std::make_unique<Apvts::ComboBoxAttachment> (audioProcessor.apvts, parameterID (quibparams::scale), scaleBox);

    for (int i = 0; i < quibparams::kNumDegrees; ++i)
    {
        auto button = std::make_unique<juce::ToggleButton> (kDegreeLabels[i]);
        auto& added = *degreeButtons.add (button.release());
        addAndMakeVisible (added);
        degreeAttachments.add (
            new Apvts::ButtonAttachment (audioProcessor.apvts, parameterID (quibparams::degreeIndex (i)), added));
    }

    addAndMakeVisible (levelMatchButton);
    levelMatchAttachment = std::make_unique<Apvts::ButtonAttachment> (
        audioProcessor.apvts, parameterID (quibparams::match), levelMatchButton);

    // The image cache keys the decoded logo by its data address, so later
    // editors reuse it.
    logo = juce::ImageCache::getFromMemory (BinaryData::QUIB_LOGO_RED_png, BinaryData::QUIB_LOGO_RED_pngSize);

    addAndMakeVisible (readout);

    addAndMakeVisible (powerSwitch);
    tuneAttachment =
        std::make_unique<Apvts::ButtonAttachment> (audioProcessor.apvts, parameterID (quibparams::tune), powerSwitch);

    tuneLabel.setText ("TUNE", juce::dontSendNotification);
    tuneLabel.setFont (silkscreen (9.0f, true));
    tuneLabel.setJustificationType (juce::Justification::centred);
    tuneLabel.setColour (juce::Label::textColourId, bone);
    addAndMakeVisible (tuneLabel);

    setUpKnob (glideKnob, quibparams::glide, "GLIDE");
    setUpKnob (synthKnob, quibparams::synth, "SYNTH");
    setUpKnob (detuneKnob, quibparams::detune, "DETUNE");
    setUpKnob (subKnob, quibparams::sub, "SUB");
    setUpKnob (toneKnob, quibparams::tone, "TONE");
    setUpKnob (resoKnob, quibparams::reso, "RESO");
    setUpKnob (envmodKnob, quibparams::envmod, "ENV");
    setUpKnob (driveKnob, quibparams::drive, "DRIVE");
    setUpKnob (verbKnob, quibparams::verb, "VERB");
    setUpKnob (mixKnob, quibparams::mix, "MIX");
    setUpKnob (outputKnob, quibparams::output, "OUT");

    setSize (900, 508);
    startTimer (66);
}

QuibjovAudioProcessorEditor::~QuibjovAudioProcessorEditor()
{
    // Members are destroyed after this in reverse order, so every attachment
    // goes before the control it binds.
    setLookAndFeel (nullptr);
}

void QuibjovAudioProcessorEditor::addChoices (juce::ComboBox& box, quibparams::Index parameter)
{
    // The items are the choice parameter's own names, with IDs from 1.
    if (auto* choice =
            dynamic_cast<juce::AudioParameterChoice*> (audioProcessor.apvts.getParameter (parameterID (parameter))))
        box.addItemList (choice->choices, 1);
}

void QuibjovAudioProcessorEditor::setUpKnob (Knob& knob, quibparams::Index parameter, const juce::String& labelText)
{
    auto& slider = knob.slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 16);
    slider.setColour (juce::Slider::textBoxTextColourId, quibcolour::chrome);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    addAndMakeVisible (slider);
    // The value box was built before the slider had a parent, from the default
    // colours; rebuild it with the panel's look-and-feel (no outline, no fill).
    slider.sendLookAndFeelChange();

    knob.label.setText (labelText, juce::dontSendNotification);
    knob.label.setFont (silkscreen (10.5f, true));
    knob.label.setJustificationType (juce::Justification::centred);
    knob.label.setColour (juce::Label::textColourId, quibcolour::bone);
    addAndMakeVisible (knob.label);

    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.apvts, parameterID (parameter), slider);
}

void QuibjovAudioProcessorEditor::setTuneControlsEnabled (bool enabled)
{
    using namespace quibcolour;
    tuneControlsOn = enabled;
    keyBox.setEnabled (enabled);
    scaleBox.setEnabled (enabled);
    glideKnob.slider.setEnabled (enabled);

    glideKnob.label.setColour (juce::Label::textColourId, enabled ? bone : bone.withAlpha (0.35f));
    glideKnob.label.repaint();

    keyLabel.setColour (juce::Label::textColourId, enabled ? dimChrome : dimChrome.withAlpha (0.4f));
    scaleLabel.setColour (juce::Label::textColourId, enabled ? dimChrome : dimChrome.withAlpha (0.4f));
}

//==============================================================================
void QuibjovAudioProcessorEditor::resized()
{
    sections.clear();

    auto area = getLocalBounds();
    leftCheekArea = area.removeFromLeft (20);
    rightCheekArea = area.removeFromRight (20);
    headerArea = area.removeFromTop (92);

    {
        auto header = headerArea;
        readoutArea = header.removeFromRight (216).reduced (0, 16).withTrimmedRight (14);
    }
    readout.setBounds (readoutArea);

    auto body = area.reduced (16, 0);

    // Pitch section: power switch, key, scale and the custom degrees.
    body.removeFromTop (12);
    const auto pitch = body.removeFromTop (76);
    sections.push_back ({ pitch, "PITCH" });
    {
        // The top 22 px of every section carry its painted title.
        auto inner = pitch.reduced (12, 0).withTrimmedTop (22);

        auto column = inner.removeFromLeft (54);
        powerSwitch.setBounds (column.removeFromTop (38).withSizeKeepingCentre (38, 38));
        tuneLabel.setBounds (column.removeFromTop (12));

        inner.removeFromLeft (18);
        auto keyColumn = inner.removeFromLeft (100);
        keyLabel.setBounds (keyColumn.removeFromTop (13));
        keyBox.setBounds (keyColumn.removeFromTop (28));

        inner.removeFromLeft (14);
        auto scaleColumn = inner.removeFromLeft (168);
        scaleLabel.setBounds (scaleColumn.removeFromTop (13));
        scaleBox.setBounds (scaleColumn.removeFromTop (28));

        inner.removeFromLeft (20);
        degreesLabel.setBounds (inner.removeFromTop (13));
        auto row = inner.removeFromTop (28);
        const int cell = row.getWidth() / 12;
        for (auto* button : degreeButtons)
            button->setBounds (row.removeFromLeft (cell).reduced (2, 1));
    }

    // Six knob columns, each a caption over its slider.
    auto knobGrid = [] (juce::Rectangle<int> section)
    {
        const auto inner = juce::Rectangle<int> (section.getX() + 10, section.getY() + 22, section.getWidth() - 20,
                                                 section.getHeight() - 28);
        return inner;
    };
    auto placeKnob = [] (Knob& knob, juce::Rectangle<int> column)
    {
        auto cell = column.reduced (5, 0);
        knob.label.setBounds (cell.removeFromTop (14));
        cell.removeFromTop (2);
        knob.slider.setBounds (cell);
    };

    body.removeFromTop (10);
    const auto voice = body.removeFromTop (150);
    sections.push_back ({ voice, "VOICE" });
    {
        auto inner = knobGrid (voice);
        const int columnWidth = inner.getWidth() / 6;
        for (auto* knob : { &glideKnob, &synthKnob, &detuneKnob, &subKnob, &toneKnob, &resoKnob })
            placeKnob (*knob, inner.removeFromLeft (columnWidth));
    }

    body.removeFromTop (10);
    const auto colour = body.removeFromTop (150);
    sections.push_back ({ colour, "COLOUR & OUTPUT" });
    {
        auto inner = knobGrid (colour);
        const int innerTop = inner.getY();
        const int innerHeight = inner.getHeight();
        const int columnWidth = inner.getWidth() / 6;
        for (auto* knob : { &envmodKnob, &driveKnob, &verbKnob, &mixKnob, &outputKnob })
            placeKnob (*knob, inner.removeFromLeft (columnWidth));

        // The level-match toggle is centred vertically in the sixth column.
        const auto column = inner.removeFromLeft (columnWidth).reduced (4, 0);
        levelMatchButton.setBounds (column.getX(), innerTop + (innerHeight - 26) / 2, column.getWidth(), 26);
    }

    setTuneControlsEnabled (powerSwitch.getToggleState());
}

//==============================================================================
void QuibjovAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff17181b), 0.0f, 0.0f, juce::Colour (0xff0e0f11), 0.0f,
                                             (float) getHeight(), false));
    g.fillAll();

    quibpanel::paintWoodCheek (g, leftCheekArea, true);
    quibpanel::paintWoodCheek (g, rightCheekArea, false);

    quibpanel::paintHeader (g, headerArea, logo);

    // Rule under the header.
    g.setColour (juce::Colour (0xff2b2e32));
    g.fillRect (20, 92, getWidth() - 40, 1);

    for (const auto& s : sections)
        quibpanel::paintSection (g, s.bounds, s.title);
}

//==============================================================================
void QuibjovAudioProcessorEditor::timerCallback()
{
    const bool on = powerSwitch.getToggleState();
    const bool tuneChanged = on != readout.tuneOn() || on != tuneControlsOn;

    const float snapped = audioProcessor.snappedHz.load (std::memory_order_acquire);
    const float detected = audioProcessor.detectedHz.load (std::memory_order_acquire);
    const float confidence = audioProcessor.pitchConfidence.load (std::memory_order_acquire);
    readout.update (detected, snapped, confidence, on);

    if (tuneChanged)
    {
        setTuneControlsEnabled (on);
        repaint();
    }

    // The custom degrees matter only with pitch correction on and the "Custom" scale.
    const bool customOn = on && scaleBox.getSelectedItemIndex() == quibparams::kCustomScale;
    for (auto* button : degreeButtons)
        if (button->isEnabled() != customOn)
            button->setEnabled (customOn);

    degreesLabel.setColour (juce::Label::textColourId, customOn ? quibcolour::bone : quibcolour::dimChrome);
}
