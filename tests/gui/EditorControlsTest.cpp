// The editor's controls: their items, captions, styles and parameter bindings.

#include "EditorFixture.h"

#include <algorithm>
#include <cmath>

namespace
{
// One knob to check: a pointer to the editor's Knob member, the parameter it must drive and the
// caption its label must show, so a single loop can test every knob alike.
struct KnobRow
{
    QuibjovAudioProcessorEditor::Knob QuibjovAudioProcessorEditor::*knob;
    const char* id;
    const char* caption;
};

// Eleven knobs; two captions differ from their ids, envmod showing ENV and output showing OUT.
const KnobRow kKnobs[] = {
    { &QuibjovAudioProcessorEditor::glideKnob, "glide", "GLIDE" },
    { &QuibjovAudioProcessorEditor::synthKnob, "synth", "SYNTH" },
    { &QuibjovAudioProcessorEditor::detuneKnob, "detune", "DETUNE" },
    { &QuibjovAudioProcessorEditor::subKnob, "sub", "SUB" },
    { &QuibjovAudioProcessorEditor::toneKnob, "tone", "TONE" },
    { &QuibjovAudioProcessorEditor::resoKnob, "reso", "RESO" },
    { &QuibjovAudioProcessorEditor::envmodKnob, "envmod", "ENV" },
    { &QuibjovAudioProcessorEditor::driveKnob, "drive", "DRIVE" },
    { &QuibjovAudioProcessorEditor::verbKnob, "verb", "VERB" },
    { &QuibjovAudioProcessorEditor::mixKnob, "mix", "MIX" },
    { &QuibjovAudioProcessorEditor::outputKnob, "output", "OUT" },
};

// The editable value box of a slider (JUCE makes it a child Label).
juce::Label* valueBox (juce::Slider& slider)
{
    // Returns the first Label child, or nullptr when the slider has none.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

// Ids start at 1 because a JUCE ComboBox keeps id 0 for no selection, so index i always carries id
// i + 1.
TEST_F (EditorTest, KeyAndScaleBoxesListTheirNamesWithIdsFromOne)
{
    const juce::StringArray keys { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const juce::StringArray scales { "Minor Pentatonic", "Natural Minor", "Harmonic Minor", "Major", "Blues",
                                     "Dorian",           "Phrygian",      "Chromatic",      "Custom" };

    ASSERT_EQ (editor->keyBox.getNumItems(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (editor->keyBox.getItemText (i), keys[i]);
        EXPECT_EQ (editor->keyBox.getItemId (i), i + 1);
    }

    ASSERT_EQ (editor->scaleBox.getNumItems(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (editor->scaleBox.getItemText (i), scales[i]);
        EXPECT_EQ (editor->scaleBox.getItemId (i), i + 1);
    }

    // The box item at index i is the parameter's choice i, both ways.
    EXPECT_EQ (editor->keyBox.getSelectedItemIndex(), 9); // default key A
    setChoice ("key", 3);
    EXPECT_EQ (editor->keyBox.getText(), "D#");
    // Id 12 is index 11, B; the synchronous notification makes the attachment update the parameter
    // before the check.
    editor->keyBox.setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (param ("key").getCurrentValueAsText(), "B");

    setChoice ("scale", 8);
    // Choice 8 is index 8, so the selected id is 9, Custom.
    EXPECT_EQ (editor->scaleBox.getSelectedId(), 9);
    editor->scaleBox.setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ (param ("scale").getCurrentValueAsText(), "Blues");
}

TEST_F (EditorTest, CaptionsReadAsDesigned)
{
    const char* degrees[] = { "1", "b2", "2", "b3", "3", "4", "b5", "5", "b6", "6", "b7", "7" };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (editor->degreeButtons[i]->getButtonText(), degrees[i]);

    EXPECT_EQ (editor->keyLabel.getText(), "KEY");
    EXPECT_EQ (editor->scaleLabel.getText(), "SCALE");
    EXPECT_EQ (editor->degreesLabel.getText(), "DEGREES");
    EXPECT_EQ (editor->tuneLabel.getText(), "TUNE");
    EXPECT_EQ (editor->levelMatchButton.getButtonText(), "LEVEL MATCH");
    EXPECT_EQ (editor->powerSwitch.getButtonText(), "");

    // The .* operator picks this row's Knob out of the editor through the member pointer.
    for (const auto& row : kKnobs)
        EXPECT_EQ (((*editor).*(row.knob)).label.getText(), row.caption) << row.id;
}

TEST_F (EditorTest, TogglesAreBoundToTheirParameters)
{
    for (int i = 0; i < 12; ++i)
    {
        auto& button = *editor->degreeButtons[i];
        // Degree i is bound to parameter cust0 through cust11, read as on above 0.5.
        auto& p = param ("cust" + juce::String (i));
        const bool before = p.getValue() > 0.5f;
        EXPECT_EQ (button.getToggleState(), before) << i;

        // Button to parameter: the toggle is flipped with a synchronous notification so the
        // parameter changes at once.
        button.setToggleState (! before, juce::sendNotificationSync);
        EXPECT_EQ (p.getValue() > 0.5f, ! before) << i;

        // Parameter to button: writing the old value back must flip the button back.
        p.setValueNotifyingHost (before ? 1.0f : 0.0f);
        EXPECT_EQ (button.getToggleState(), before) << i;
    }

    EXPECT_TRUE (editor->levelMatchButton.getToggleState()); // "match" defaults on
    editor->levelMatchButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_LT (param ("match").getValue(), 0.5f);

    EXPECT_FALSE (editor->powerSwitch.getToggleState()); // "tune" defaults off
    // Turning tune on through the parameter must switch the power button on before it is switched
    // off from the button side.
    setTune (true);
    EXPECT_TRUE (editor->powerSwitch.getToggleState());
    editor->powerSwitch.setToggleState (false, juce::sendNotificationSync);
    EXPECT_LT (param ("tune").getValue(), 0.5f);
}

TEST_F (EditorTest, EachKnobIsARotaryBoundToItsParameter)
{
    const float pi = juce::MathConstants<float>::pi;
    for (const auto& row : kKnobs)
    {
        SCOPED_TRACE (row.id);
        auto& slider = ((*editor).*(row.knob)).slider;
        auto& p = param (row.id);
        const auto range = p.getNormalisableRange();

        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        const auto rotary = slider.getRotaryParameters();
        // From 1.25π to 2.75π is a 1.5π sweep, 270 degrees; exact float equality means the editor
        // must compute the same products.
        EXPECT_EQ (rotary.startAngleRadians, pi * 1.25f);
        EXPECT_EQ (rotary.endAngleRadians, pi * 2.75f);
        EXPECT_TRUE (rotary.stopAtEnd);

        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (slider.getTextBoxWidth(), 80);
        EXPECT_EQ (slider.getTextBoxHeight(), 16);
        EXPECT_TRUE (slider.isTextBoxEditable());
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxTextColourId), quibcolour::chrome);
        // Unlike valueBox above, this scan keeps the last Label child.
        const juce::Label* valueBox = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                valueBox = label;
        ASSERT_NE (valueBox, nullptr);
        EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
        EXPECT_EQ (valueBox->findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);
        EXPECT_EQ (valueBox->findColour (juce::Label::textColourId), quibcolour::chrome);

        // The slider works in the parameter's real units, not 0..1.
        EXPECT_FLOAT_EQ ((float) slider.getMinimum(), range.start);
        EXPECT_FLOAT_EQ ((float) slider.getMaximum(), range.end);

        // Parameter to slider.
        p.setValueNotifyingHost (0.25f);
        // The tolerance is 0.1 % of the span, so a range of 0 to 1000 allows 1.0.
        EXPECT_NEAR (slider.getValue(), range.convertFrom0to1 (0.25f), 1e-3 * (range.end - range.start));

        // Slider to parameter.
        const double target = range.convertFrom0to1 (0.8f);
        slider.setValue (target, juce::sendNotificationSync);
        // 2e-3 in normalised terms leaves room for the parameter snapping the value to its
        // interval.
        EXPECT_NEAR (p.getValue(), 0.8f, 2e-3f);

        // Double-click returns to the parameter's default.
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        const double defaultValue = range.convertFrom0to1 (p.getDefaultValue());
        // The tolerance is the larger of one interval step and 0.01 % of the span, since the
        // return value may itself be snapped.
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), defaultValue,
                     std::max ((double) range.interval, 1e-4 * (range.end - range.start)));
        // The slider, now at 0.8, must sit at least 1 % of the span from the default, so a return
        // to the default would be observable.
        EXPECT_GT (std::abs (slider.getValue() - defaultValue), 1e-2 * (range.end - range.start));

        // The value box shows the parameter's own text.
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), p.getText (p.getValue(), 0));
    }
}

TEST_F (EditorTest, TypedTextGoesThroughTheParameterTextConversion)
{
    // Percent parameters read typed numbers as percent: "50" is half, not 50.
    auto* box = valueBox (editor->synthKnob.slider);
    ASSERT_NE (box, nullptr);
    // A synchronous text change commits the typed text through the slider's text-to-value path,
    // which the parameter supplies.
    box->setText ("50", juce::sendNotificationSync);
    EXPECT_NEAR (param ("synth").getValue(), 0.5f, 1e-3f);
    EXPECT_EQ (box->getText(), "50 %");

    auto* glideBox = valueBox (editor->glideKnob.slider);
    ASSERT_NE (glideBox, nullptr);
    glideBox->setText ("150 ms", juce::sendNotificationSync);
    // Converts the normalised value back to milliseconds, so 150 ms must land within 0.05 ms.
    EXPECT_NEAR (param ("glide").convertFrom0to1 (param ("glide").getValue()), 150.0f, 0.05f);
    EXPECT_EQ (glideBox->getText(), "150 ms");

    auto* outBox = valueBox (editor->outputKnob.slider);
    ASSERT_NE (outBox, nullptr);
    outBox->setText ("-6", juce::sendNotificationSync);
    EXPECT_NEAR (param ("output").convertFrom0to1 (param ("output").getValue()), -6.0f, 0.05f);
    // Typed "-6" comes back formatted by the parameter with one decimal and its unit.
    EXPECT_EQ (outBox->getText(), "-6.0 dB");
}

TEST_F (EditorTest, LabelsKeepTheirStylingAndRenderPlain)
{
    // Each label stores a bold font, yet the look-and-feel hands back a plain font of the same
    // height for drawing; the failure messages name the label by its text.
    auto check = [this] (juce::Label& label, float height, juce::Justification just, juce::Colour colour)
    {
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), height) << label.getText();
        EXPECT_TRUE (label.getFont().isBold()) << label.getText();
        EXPECT_EQ (label.getJustificationType(), just) << label.getText();
        EXPECT_EQ (label.findColour (juce::Label::textColourId), colour) << label.getText();

        const auto drawn = editor->lnf.getLabelFont (label);
        EXPECT_FLOAT_EQ (drawn.getHeight(), height);
        EXPECT_FALSE (drawn.isBold()) << label.getText();
    };

    // Tune is switched on and one timer callback run first, so the labels are checked in the state
    // the timer leaves them in with tuning on.
    setTune (true);
    tick();
    check (editor->keyLabel, 9.5f, juce::Justification::centredLeft, quibcolour::dimChrome);
    check (editor->scaleLabel, 9.5f, juce::Justification::centredLeft, quibcolour::dimChrome);
    check (editor->tuneLabel, 9.0f, juce::Justification::centred, quibcolour::bone);
    check (editor->synthKnob.label, 10.5f, juce::Justification::centred, quibcolour::bone);
    check (editor->glideKnob.label, 10.5f, juce::Justification::centred, quibcolour::bone);
}

TEST_F (EditorTest, LookAndFeelSetsTheWidgetColoursAndFonts)
{
    using namespace quibcolour;
    // Colour ids paired with the colour the look-and-feel must return; a failure prints the id in
    // hex.
    const std::pair<int, juce::Colour> colours[] = {
        { juce::ResizableWindow::backgroundColourId, panel },
        { juce::Label::textColourId, bone },
        { juce::ComboBox::backgroundColourId, panelDeep },
        { juce::ComboBox::textColourId, bone },
        { juce::ComboBox::outlineColourId, dimChrome },
        { juce::ComboBox::arrowColourId, chrome },
        { juce::PopupMenu::backgroundColourId, panelDeep },
        { juce::PopupMenu::textColourId, bone },
        { juce::PopupMenu::highlightedBackgroundColourId, blood },
        { juce::PopupMenu::highlightedTextColourId, bone },
        { juce::Slider::textBoxTextColourId, chrome },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
    };
    for (const auto& [id, colour] : colours)
        EXPECT_EQ (editor->lnf.findColour (id), colour) << juce::String::toHexString (id);

    // Both the editor and its key box must draw with the editor's own look-and-feel object.
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lnf);
    EXPECT_EQ (&editor->keyBox.getLookAndFeel(), &editor->lnf);

    EXPECT_FLOAT_EQ (editor->lnf.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (editor->lnf.getComboBoxFont (editor->keyBox).getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (editor->lnf.getSliderPopupFont (editor->synthKnob.slider).getHeight(), 13.0f);
    EXPECT_FALSE (editor->lnf.getComboBoxFont (editor->keyBox).isBold());

    // The combo's text sits 9 px in and leaves 28 px on the right for the arrow.
    juce::Label* text = nullptr;
    // The combo box's text is its last Label child.
    for (auto* child : editor->scaleBox.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            text = label;
    ASSERT_NE (text, nullptr);
    // For the box's 168 by 28 size this is x 9, y 1, 140 wide and 26 high.
    EXPECT_EQ (text->getBounds(), juce::Rectangle<int> (9, 1, 168 - 28, 28 - 2));
    EXPECT_FLOAT_EQ (text->getFont().getHeight(), 14.0f);
}
