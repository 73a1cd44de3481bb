#include "PluginEditor.h"

#include "BinaryData.h"
#include "PluginProcessor.h"
#include "QuibColour.h"

#include <cmath>

namespace
{
const juce::StringArray kNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Captions of the custom-scale degree toggles, by semitones above the key.
const char* const kDegreeLabels[12] = { "1", "b2", "2", "b3", "3", "4", "b5", "5", "b6", "6", "b7", "7" };

// The font of all panel lettering: the default sans-serif at the given height.
juce::Font silkscreen (float height, bool bold)
{
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
}
} // namespace

//==============================================================================
QuibLookAndFeel::QuibLookAndFeel()
{
    using namespace quibcolour;
    setColour (juce::ResizableWindow::backgroundColourId, panel);
    setColour (juce::Label::textColourId, bone);
    setColour (juce::ComboBox::backgroundColourId, panelDeep);
    setColour (juce::ComboBox::textColourId, bone);
    setColour (juce::ComboBox::outlineColourId, dimChrome);
    setColour (juce::ComboBox::arrowColourId, chrome);
    setColour (juce::PopupMenu::backgroundColourId, panelDeep);
    setColour (juce::PopupMenu::textColourId, bone);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, blood);
    setColour (juce::PopupMenu::highlightedTextColourId, bone);
    setColour (juce::Slider::textBoxTextColourId, chrome);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

void QuibLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool /*shouldDrawButtonAsDown*/)
{
    using namespace quibcolour;
    const bool enabled = button.isEnabled();
    const float alpha = enabled ? 1.0f : 0.3f;
    const bool on = button.getToggleState();

    const auto b = button.getLocalBounds().toFloat().reduced (1.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2d31).withAlpha (alpha), b.getX(), b.getY(),
                                             juce::Colour (0xff141618).withAlpha (alpha), b.getX(), b.getBottom(),
                                             false));
    g.fillRoundedRectangle (b, 2.5f);

    g.setColour (juce::Colours::black.withAlpha (0.7f * alpha));
    g.drawRoundedRectangle (b, 2.5f, 1.0f);

    if (shouldDrawButtonAsHighlighted && enabled)
    {
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillRoundedRectangle (b, 2.5f);
    }

    // The LED sits at the left, vertically centred.
    const float d = juce::jmin (0.32f * b.getHeight(), 7.0f);
    const auto led = juce::Rectangle<float> (d, d).withCentre ({ b.getX() + 1.3f * d, b.getCentreY() });

    if (on)
    {
        g.setColour (blood.withAlpha (0.35f * alpha));
        g.fillEllipse (led.expanded (2.5f));
        g.setColour (blood.brighter (0.35f).withAlpha (alpha));
        g.fillEllipse (led);
    }
    else
    {
        g.setColour (juce::Colour (0xff2e3135).withAlpha (alpha));
        g.fillEllipse (led);
    }

    g.setColour (juce::Colours::black.withAlpha (0.8f * alpha));
    g.drawEllipse (led, 0.8f);

    g.setColour ((on ? bone : dimChrome).withAlpha (alpha));
    g.setFont (silkscreen (10.5f, true));
    g.drawText (button.getButtonText(), button.getLocalBounds().withTrimmedLeft ((int) (2.1f * d)),
                juce::Justification::centred, true);
}

juce::Font QuibLookAndFeel::getPopupMenuFont()
{
    return silkscreen (14.0f, false);
}

void QuibLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool /*isButtonDown*/, int, int, int,
                                    int, juce::ComboBox& box)
{
    using namespace quibcolour;
    const float alpha = box.isEnabled() ? 1.0f : 0.35f;
    const auto w = (float) width;
    const auto h = (float) height;
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, w, h).reduced (0.5f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e2124).withAlpha (alpha), 0.0f, 0.0f,
                                             juce::Colour (0xff0c0d0f).withAlpha (alpha), 0.0f, h, false));
    g.fillRoundedRectangle (bounds, 2.5f);

    g.setColour (dimChrome.withAlpha (0.8f * alpha));
    g.drawRoundedRectangle (bounds, 2.5f, 1.0f);

    juce::Path arrow;
    arrow.addTriangle (w - 21.0f, h * 0.5f - 2.5f, w - 11.0f, h * 0.5f - 2.5f, w - 16.0f, h * 0.5f + 3.5f);
    g.setColour (chrome.withAlpha (alpha));
    g.fillPath (arrow);
}

juce::Font QuibLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return silkscreen (14.0f, false);
}

void QuibLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (9, 1, box.getWidth() - 28, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font QuibLookAndFeel::getLabelFont (juce::Label& label)
{
    // Labels keep their own height but always render plain.
    return silkscreen (label.getFont().getHeight(), false);
}

void QuibLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    using namespace quibcolour;
    const float alpha = slider.isEnabled() ? 1.0f : 0.35f;

    const float R = (float) juce::jmin (width, height) * 0.5f - 2.0f;
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const juce::Point<float> centre (cx, cy);
    const float range = rotaryEndAngle - rotaryStartAngle;

    // Scale ticks: eleven, with majors at both ends and in the middle.
    for (int i = 0; i <= 10; ++i)
    {
        const float angle = rotaryStartAngle + ((float) i / 10.0f) * range;
        const bool major = (i % 5) == 0;
        const float inner = R - (major ? 8.0f : 5.0f);
        const float outer = R - 1.5f;
        g.setColour ((major ? chrome : dimChrome).withAlpha (0.85f * alpha));
        g.drawLine (juce::Line<float> (centre.getPointOnCircumference (inner, angle),
                                       centre.getPointOnCircumference (outer, angle)),
                    major ? 1.6f : 1.0f);
    }

    // Value arc from the start angle to the current value.
    const float toAngle = rotaryStartAngle + sliderPos * range;
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, R - 10.5f, R - 10.5f, 0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (blood.withAlpha (0.9f * alpha));
        g.strokePath (arc, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const float r = R - 15.0f;

    // Chrome bezel.
    {
        juce::ColourGradient bezel (chrome.withAlpha (0.9f * alpha), cx - r, cy - r,
                                    juce::Colour (0xff3a3d41).withAlpha (alpha), cx + r, cy + r, false);
        bezel.addColour (0.5, juce::Colour (0xff85898e).withAlpha (alpha));
        g.setGradientFill (bezel);
        const float br = r + 2.5f;
        g.fillEllipse (cx - br, cy - br, 2.0f * br, 2.0f * br);
    }

    // Dark body, lit from the upper left.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c3f43).withAlpha (alpha), cx - 0.4f * r, cy - r,
                                             juce::Colour (0xff0e0f11).withAlpha (alpha), cx + 0.6f * r, cy + r,
                                             true));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // Knurled edge.
    for (int k = 0; k < 26; ++k)
    {
        const float angle = (float) k * juce::MathConstants<float>::twoPi / 26.0f;
        g.setColour (juce::Colour ((k % 2) == 0 ? 0xff45484c : 0xff141618).withAlpha (0.75f * alpha));
        g.drawLine (juce::Line<float> (centre.getPointOnCircumference (0.8f * r, angle),
                                       centre.getPointOnCircumference (0.99f * r, angle)),
                    2.0f);
    }

    // Soft highlight on the left of the face.
    {
        juce::Path highlight;
        highlight.addCentredArc (cx, cy, 0.72f * r, 0.72f * r, 0.0f, -2.5f, -0.9f, true);
        g.setColour (juce::Colours::white.withAlpha (0.1f * alpha));
        g.strokePath (highlight, juce::PathStrokeType (0.34f * r));
    }

    g.setColour (juce::Colours::black.withAlpha (0.6f * alpha));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);

    // Pointer.
    juce::Path pointer;
    pointer.addRoundedRectangle (-1.5f, 3.0f - r, 3.0f, 0.75f * r, 1.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (toAngle).translated (cx, cy));
    g.setColour (bone.withAlpha (alpha));
    g.fillPath (pointer);
}

juce::Font QuibLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return silkscreen (13.0f, false);
}

//==============================================================================
void PowerSwitch::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool /*shouldDrawButtonAsDown*/)
{
    using namespace quibcolour;
    const bool on = getToggleState();

    const auto r = getLocalBounds().toFloat().reduced (2.0f);
    const float d = juce::jmin (r.getWidth(), r.getHeight());
    const auto c = juce::Rectangle<float> (d, d).withCentre (r.getCentre());

    // Bezel.
    g.setGradientFill (juce::ColourGradient (chrome, c.getTopLeft(), juce::Colour (0xff2a2d31), c.getBottomRight(),
                                             false));
    g.fillEllipse (c);

    // Face.
    const auto f = c.reduced (0.13f * d);
    if (on)
        g.setGradientFill (juce::ColourGradient (blood.brighter (0.15f), f.getTopLeft(), juce::Colour (0xff5c0810),
                                                 f.getBottomRight(), false));
    else
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff232629), f.getTopLeft(),
                                                 juce::Colour (0xff101214), f.getBottomRight(), false));
    g.fillEllipse (f);

    // Glow ring around the bezel when lit, stronger under the mouse.
    if (on)
    {
        g.setColour (blood.withAlpha (shouldDrawButtonAsHighlighted ? 0.5f : 0.32f));
        g.drawEllipse (c.expanded (0.07f * d), 0.055f * d);
    }

    g.setColour (on ? bone : juce::Colour (0xff70757a));

    // Power symbol: an open ring with a bar through its opening.
    const float S = 0.4f * f.getWidth();
    const float sx = f.getCentreX();
    const float sy = f.getCentreY();

    juce::Path ring;
    ring.addCentredArc (sx, sy + 0.07f * S, 0.44f * S, 0.44f * S, 0.0f, juce::MathConstants<float>::pi * 0.25f,
                        juce::MathConstants<float>::pi * 1.75f, true);
    g.strokePath (ring, juce::PathStrokeType (0.15f * S));

    g.fillRect (juce::Rectangle<float> (sx - 0.075f * S, sy - 0.55f * S, 0.15f * S, 0.52f * S));
}

//==============================================================================
QuibjovAudioProcessorEditor::QuibjovAudioProcessorEditor (QuibjovAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    using namespace quibcolour;
    using Apvts = juce::AudioProcessorValueTreeState;

    setLookAndFeel (&lnf);

    for (const auto& name : kNames)
        keyBox.addItem (name, keyBox.getNumItems() + 1);

    for (const auto* name : { "Minor Pentatonic", "Natural Minor", "Harmonic Minor", "Major", "Blues", "Dorian",
                              "Phrygian", "Chromatic", "Custom" })
        scaleBox.addItem (name, scaleBox.getNumItems() + 1);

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

    keyAttachment = std::make_unique<Apvts::ComboBoxAttachment> (audioProcessor.apvts, "key", keyBox);
    scaleAttachment = std::make_unique<Apvts::ComboBoxAttachment> (audioProcessor.apvts, "scale", scaleBox);

    for (int i = 0; i < 12; ++i)
    {
        auto button = std::make_unique<juce::ToggleButton> (kDegreeLabels[i]);
        auto& added = *degreeButtons.add (button.release());
        addAndMakeVisible (added);
        degreeAttachments.add (new Apvts::ButtonAttachment (audioProcessor.apvts, "cust" + juce::String (i), added));
    }

    addAndMakeVisible (levelMatchButton);
    levelMatchAttachment = std::make_unique<Apvts::ButtonAttachment> (audioProcessor.apvts, "match",
                                                                      levelMatchButton);

    // The image cache keys the decoded logo by its data address, so later
    // editors reuse it.
    logo = juce::ImageCache::getFromMemory (BinaryData::QUIB_LOGO_RED_png, BinaryData::QUIB_LOGO_RED_pngSize);

    addAndMakeVisible (powerSwitch);
    tuneAttachment = std::make_unique<Apvts::ButtonAttachment> (audioProcessor.apvts, "tune", powerSwitch);

    tuneLabel.setText ("TUNE", juce::dontSendNotification);
    tuneLabel.setFont (silkscreen (9.0f, true));
    tuneLabel.setJustificationType (juce::Justification::centred);
    tuneLabel.setColour (juce::Label::textColourId, bone);
    addAndMakeVisible (tuneLabel);

    setUpKnob (glideKnob, "glide", "GLIDE");
    setUpKnob (synthKnob, "synth", "SYNTH");
    setUpKnob (detuneKnob, "detune", "DETUNE");
    setUpKnob (subKnob, "sub", "SUB");
    setUpKnob (toneKnob, "tone", "TONE");
    setUpKnob (resoKnob, "reso", "RESO");
    setUpKnob (envmodKnob, "envmod", "ENV");
    setUpKnob (driveKnob, "drive", "DRIVE");
    setUpKnob (verbKnob, "verb", "VERB");
    setUpKnob (mixKnob, "mix", "MIX");
    setUpKnob (outputKnob, "output", "OUT");

    setSize (900, 508);
    startTimer (66);
}

QuibjovAudioProcessorEditor::~QuibjovAudioProcessorEditor()
{
    // Members are destroyed after this in reverse order, so every attachment
    // goes before the control it binds.
    setLookAndFeel (nullptr);
}

void QuibjovAudioProcessorEditor::setUpKnob (Knob& knob, const juce::String& parameterID,
                                             const juce::String& labelText)
{
    auto& slider = knob.slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 16);
    slider.setColour (juce::Slider::textBoxTextColourId, quibcolour::chrome);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f,
                                true);
    addAndMakeVisible (slider);
    // The value box was built before the slider had a parent, from the default
    // colours; rebuild it with the panel's look-and-feel (no outline, no fill).
    slider.sendLookAndFeelChange();

    knob.label.setText (labelText, juce::dontSendNotification);
    knob.label.setFont (silkscreen (10.5f, true));
    knob.label.setJustificationType (juce::Justification::centred);
    knob.label.setColour (juce::Label::textColourId, quibcolour::bone);
    addAndMakeVisible (knob.label);

    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (audioProcessor.apvts,
                                                                                              parameterID, slider);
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

    paintWoodCheek (g, leftCheekArea, true);
    paintWoodCheek (g, rightCheekArea, false);

    paintHeader (g);

    // Rule under the header.
    g.setColour (juce::Colour (0xff2b2e32));
    g.fillRect (20, 92, getWidth() - 40, 1);

    for (const auto& s : sections)
    {
        const auto bounds = s.bounds.toFloat();
        g.setColour (juce::Colour (0xff191a1d));
        g.fillRoundedRectangle (bounds, 4.0f);
        g.setColour (juce::Colour (0xff2b2e32));
        g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

        const auto font = silkscreen (9.5f, true);
        g.setFont (font);
        const int tw = (int) std::ceil (juce::GlyphArrangement::getStringBounds (font, s.title).getWidth());

        g.setColour (quibcolour::blood.withAlpha (0.95f));
        g.drawText (s.title, juce::Rectangle<int> (s.bounds.getX() + 12, s.bounds.getY() + 5, tw + 6, 12),
                    juce::Justification::centredLeft, true);

        // Title rule from just after the title to 14 px before the right edge.
        g.setColour (juce::Colour (0xff2b2e32));
        g.fillRect (s.bounds.getX() + tw + 20, s.bounds.getY() + 11, s.bounds.getWidth() - tw - 34, 1);
    }
}

void QuibjovAudioProcessorEditor::paintHeader (juce::Graphics& g)
{
    using namespace quibcolour;

    g.setColour (ink);
    g.fillRect (headerArea);

    // Two palm silhouettes, clipped to the header band.
    {
        auto drawPalm = [&g] (float x, float baseY, float size, bool mirrored)
        {
            const float lean = mirrored ? -size : size;
            const float tx = x + 0.13f * lean;
            const float ty = baseY - size;

            juce::Path trunk;
            trunk.startNewSubPath (x, baseY);
            trunk.quadraticTo (x + 0.4f * 0.13f * lean, baseY - 0.55f * size, tx, ty);
            g.strokePath (trunk, juce::PathStrokeType (0.035f * size));

            const float L = 0.32f * size;
            for (int k = 0; k < 7; ++k)
            {
                const float theta = juce::MathConstants<float>::pi * (-0.92f + 0.14f * (float) k);
                const float cosT = std::cos (theta);
                const float sinT = std::sin (theta);
                juce::Path frond;
                frond.startNewSubPath (tx, ty);
                frond.quadraticTo (tx + 0.6f * L * cosT, ty + 0.55f * L * sinT, tx + L * cosT,
                                   ty + L * (0.35f * sinT + 0.28f));
                g.strokePath (frond, juce::PathStrokeType (0.022f * size));
            }
        };

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (headerArea);
        g.setColour (juce::Colour (0xff17181a));
        const auto cx = (float) (headerArea.getX() + headerArea.getWidth() / 2);
        const auto b = (float) headerArea.getBottom();
        drawPalm (cx - 40.0f, b, 78.0f, false);
        drawPalm (cx + 46.0f, b, 62.0f, true);
    }

    // Logo, or its lettering when the picture is missing.
    auto a = headerArea.withTrimmedLeft (24).withTrimmedTop (12).withTrimmedBottom (10);
    if (logo.isValid())
    {
        const int logoW = (int) ((float) logo.getWidth() / (float) logo.getHeight() * (float) a.getHeight());
        g.setOpacity (1.0f);
        g.drawImage (logo, a.getX(), a.getY(), logoW, a.getHeight(), 0, 0, logo.getWidth(), logo.getHeight());
        g.setOpacity (1.0f);
        a.removeFromLeft (logoW - 6);
    }
    else
    {
        g.setColour (blood);
        g.setFont (silkscreen (40.0f, true));
        g.drawText ("QUIB", a.removeFromLeft (150), juce::Justification::centredLeft, true);
    }

    // Title lettering.
    a.removeFromTop (juce::jmax (0, a.getHeight() / 2 - 22));
    g.setColour (bone);
    g.setFont (silkscreen (25.0f, true));
    g.drawText ("JOV", a.removeFromTop (28), juce::Justification::centredLeft, true);
    g.setColour (dimChrome);
    g.setFont (silkscreen (8.5f, true));
    g.drawText ("G-FUNK VOCAL SYNTHESIZER", juce::Rectangle<int> (a.getX(), a.getY(), 260, 12),
                juce::Justification::centredLeft, true);

    // Pitch readout window.
    const auto r = readoutArea;
    g.setColour (juce::Colour (0xff0b0c0d));
    g.fillRoundedRectangle (r.toFloat(), 3.0f);

    const bool lit = displayConfidence > 0.4f;
    g.setColour (lit ? (displayTuneOn ? blood : dimChrome) : juce::Colour (0xff2b2e32));
    g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 3.0f, 1.0f);

    auto i = r.reduced (11, 7);
    g.setColour (dimChrome);
    g.setFont (silkscreen (8.5f, true));
    g.drawText (displayCaption, i.removeFromTop (11), juce::Justification::topLeft, true);

    const auto f = i.removeFromBottom (12);

    g.setColour (lit ? bone : dimChrome);
    g.setFont (silkscreen (27.0f, true));
    g.drawText (displayNote, i, juce::Justification::centredLeft, true);

    g.setColour (dimChrome);
    g.setFont (silkscreen (9.0f, false));
    g.drawText (displayFrequency, f, juce::Justification::centredRight, true);
}

void QuibjovAudioProcessorEditor::paintWoodCheek (juce::Graphics& g, juce::Rectangle<int> area, bool isLeft)
{
    const auto fa = area.toFloat();
    const float x = fa.getX(), y = fa.getY(), w = fa.getWidth(), h = fa.getHeight();

    juce::ColourGradient base (quibcolour::woodLight, x, y, quibcolour::woodDark, x + w, y + h, false);
    base.addColour (0.45, juce::Colour (0xff4d2c14));
    g.setGradientFill (base);
    g.fillRect (fa);

    // Grain from a fixed seed per side: stable across repaints, different per side.
    juce::Random random (isLeft ? 7 : 13);
    for (int line = 0; line < 26; ++line)
    {
        const float u1 = random.nextFloat();
        const bool light = random.nextBool();
        const float u2 = random.nextFloat();
        const float u3 = random.nextFloat();
        g.setColour (juce::Colour (light ? 0xff5a3418 : 0xff23150a).withAlpha (0.35f + 0.3f * u2));
        g.drawLine (x + u1 * w, y, x + u1 * w + 6.0f * (u3 - 0.5f), y + h, 1.0f);
    }

    // Inner shadow on the edge that faces the panel.
    const float shadow = juce::jmin (w, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (isLeft ? juce::Rectangle<float> (x + w - shadow, y, shadow, h)
                       : juce::Rectangle<float> (x, y, shadow, h));
}

//==============================================================================
void QuibjovAudioProcessorEditor::timerCallback()
{
    const bool on = powerSwitch.getToggleState();

    const float snapped = audioProcessor.snappedHz.load (std::memory_order_acquire);
    const float detected = audioProcessor.detectedHz.load (std::memory_order_acquire);
    displayConfidence = audioProcessor.pitchConfidence.load (std::memory_order_acquire);

    const float shown = on ? snapped : detected;
    const juce::String caption (on ? "SNAPPED TO" : "DETECTED");

    juce::String note ("--");
    juce::String frequency ("no pitch");

    if (shown > 20.0f && displayConfidence > 0.4f)
    {
        const float m = 69.0f + 12.0f * std::log2 (shown / 440.0f);
        if (std::isfinite (m))
        {
            const int n = (int) std::lround (m);
            const int pitchClass = ((n % 12) + 12) % 12;
            const int octave = n / 12 - 1;
            note = kNames[pitchClass] + juce::String (octave);

            frequency = juce::String ((double) detected, 1) + " Hz";
            if (on)
                frequency += juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92  ")) + juce::String ((double) snapped, 1)
                             + " Hz";
        }
    }

    const bool changed = note != displayNote || frequency != displayFrequency || caption != displayCaption;
    displayNote = note;
    displayFrequency = frequency;
    displayCaption = caption;

    if (on != displayTuneOn || on != tuneControlsOn)
    {
        displayTuneOn = on;
        setTuneControlsEnabled (on);
        repaint();
    }
    else if (changed)
    {
        repaint (readoutArea);
    }

    // The custom degrees matter only with pitch correction on and the "Custom" scale.
    const bool customOn = on && scaleBox.getSelectedItemIndex() == 8;
    for (auto* button : degreeButtons)
        if (button->isEnabled() != customOn)
            button->setEnabled (customOn);

    degreesLabel.setColour (juce::Label::textColourId, customOn ? quibcolour::bone : quibcolour::dimChrome);
}
