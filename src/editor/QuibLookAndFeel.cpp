/*
 * Gives the plug-in's controls their look. The constructor sets default colours from quibcolour,
 * silkscreen builds the fonts the drawers use, and the overrides draw toggle buttons with an LED,
 * combo boxes with a triangle arrow, and rotary sliders as a knob with scale ticks, a value arc, a
 * knurled face and a pointer. Two helpers in the anonymous namespace place points and rotate paths
 * with quib::cr's sine and cosine. Disabled controls keep their layout; each drawer multiplies a
 * reduced alpha into its colours instead.
 */
#include "QuibLookAndFeel.h"

#include "QuibColour.h"
#include "engine/CrMath.h"

namespace
{
// The point at `radius` from `centre` in the direction `angle` (JUCE's rotary
// convention: 0 at 12 o'clock, clockwise), with the plug-in's own sine and cosine.
juce::Point<float> pointAround (juce::Point<float> centre, float radius, float angle)
{
    // y is subtracted because screen y grows downward. Angle 0 gives (cx, cy - radius), straight
    // up; angle pi/2 gives (cx + radius, cy).
    return { centre.x + radius * quib::cr::sin (angle), centre.y - radius * quib::cr::cos (angle) };
}

juce::AffineTransform rotationBy (float angle)
{
    const float c = quib::cr::cos (angle);
    const float s = quib::cr::sin (angle);
    // Maps (x, y) to (c x - s y, s x + c y), turning clockwise on screen to match pointAround. A
    // point straight up at (0, -1), rotated by pi/2, lands at (1, 0).
    return { c, -s, 0.0f, s, c, 0.0f };
}
} // namespace

juce::Font silkscreen (float height, bool bold)
{
    // Only height and style are set; no typeface name is given.
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
}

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
    // The slider text box gets a transparent outline and background, so only its text shows over
    // the panel.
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

    // The hover overlay is skipped for disabled buttons.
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
    // The text is centred in the full bounds less 2.1 d on the left, 14 pixels when d is 7, so it
    // clears the LED.
    g.drawText (button.getButtonText(), button.getLocalBounds().withTrimmedLeft ((int) (2.1f * d)),
                juce::Justification::centred, true);
}

juce::Font QuibLookAndFeel::getPopupMenuFont()
{
    return silkscreen (14.0f, false);
}

void QuibLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool /*isButtonDown*/, int, int, int, int,
                                    juce::ComboBox& box)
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
    // A downward triangle 10 pixels wide and 6 high, its tip 16 pixels from the right edge and
    // centred vertically.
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
    // The label starts 9 pixels in and stops 19 pixels short of the right edge, where the arrow is
    // drawn.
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

    // Example: an 80 by 60 area gives R = 30 - 2 = 28.
    const float R = (float) juce::jmin (width, height) * 0.5f - 2.0f;
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const juce::Point<float> centre (cx, cy);
    const float range = rotaryEndAngle - rotaryStartAngle;

    // Scale ticks: eleven, with majors at both ends and in the middle.
    for (int i = 0; i <= 10; ++i)
    {
        const float angle = rotaryStartAngle + ((float) i / 10.0f) * range;
        // i = 0, 5 and 10 are the majors, at the start, middle and end of the rotary range.
        const bool major = (i % 5) == 0;
        const float inner = R - (major ? 8.0f : 5.0f);
        const float outer = R - 1.5f;
        g.setColour ((major ? chrome : dimChrome).withAlpha (0.85f * alpha));
        g.drawLine (juce::Line<float> (pointAround (centre, inner, angle), pointAround (centre, outer, angle)),
                    major ? 1.6f : 1.0f);
    }

    // Value arc from the start angle to the current value.
    const float toAngle = rotaryStartAngle + sliderPos * range;
    {
        juce::Path arc;
        // At R - 10.5 the arc lies just inside the major ticks, which reach in to R - 8.
        arc.addCentredArc (cx, cy, R - 10.5f, R - 10.5f, 0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (blood.withAlpha (0.9f * alpha));
        g.strokePath (arc, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The knob body radius; with R = 28 it is 13, leaving the outer band for ticks and arc.
    const float r = R - 15.0f;

    // Chrome bezel.
    {
        juce::ColourGradient bezel (chrome.withAlpha (0.9f * alpha), cx - r, cy - r,
                                    juce::Colour (0xff3a3d41).withAlpha (alpha), cx + r, cy + r, false);
        bezel.addColour (0.5, juce::Colour (0xff85898e).withAlpha (alpha));
        g.setGradientFill (bezel);
        // The bezel is a disc 2.5 pixels wider than the body, which is painted over it, so only a
        // ring shows.
        const float br = r + 2.5f;
        g.fillEllipse (cx - br, cy - br, 2.0f * br, 2.0f * br);
    }

    // Dark body, lit from the upper left.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c3f43).withAlpha (alpha), cx - 0.4f * r, cy - r,
                                             juce::Colour (0xff0e0f11).withAlpha (alpha), cx + 0.6f * r, cy + r, true));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // Knurled edge.
    for (int k = 0; k < 26; ++k)
    {
        // 26 evenly spaced strokes alternate light and dark between 0.8 r and 0.99 r.
        const float angle = (float) k * juce::MathConstants<float>::twoPi / 26.0f;
        g.setColour (juce::Colour ((k % 2) == 0 ? 0xff45484c : 0xff141618).withAlpha (0.75f * alpha));
        g.drawLine (juce::Line<float> (pointAround (centre, 0.8f * r, angle), pointAround (centre, 0.99f * r, angle)),
                    2.0f);
    }

    // Soft highlight on the left of the face.
    {
        juce::Path highlight;
        // Negative angles run counter-clockwise from 12 o'clock, so -2.5 to -0.9 radians spans the
        // left side from lower left to upper left.
        highlight.addCentredArc (cx, cy, 0.72f * r, 0.72f * r, 0.0f, -2.5f, -0.9f, true);
        g.setColour (juce::Colours::white.withAlpha (0.1f * alpha));
        g.strokePath (highlight, juce::PathStrokeType (0.34f * r));
    }

    g.setColour (juce::Colours::black.withAlpha (0.6f * alpha));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);

    // Pointer.
    juce::Path pointer;
    // Built pointing straight up from the origin, from 3 - r to 3 - 0.25 r in y, so it stops short
    // of the centre.
    pointer.addRoundedRectangle (-1.5f, 3.0f - r, 3.0f, 0.75f * r, 1.5f);
    // Rotation is applied before translation, so the pointer turns about its own origin and is
    // then moved to the knob centre.
    pointer.applyTransform (rotationBy (toAngle).translated (cx, cy));
    g.setColour (bone.withAlpha (alpha));
    g.fillPath (pointer);
}

juce::Font QuibLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return silkscreen (13.0f, false);
}
