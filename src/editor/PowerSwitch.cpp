/*
 * Draws the on/off switch as a bezel, a face, a glow ring when on, and a power symbol. Every part
 * is scaled from the largest square that fits in the bounds less a 2-pixel margin, so the switch
 * stays round at any aspect ratio. The toggle state picks the face gradient and the symbol colour;
 * the highlight state only strengthens the glow.
 */
#include "PowerSwitch.h"

#include "QuibColour.h"

void PowerSwitch::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool /*shouldDrawButtonAsDown*/)
{
    using namespace quibcolour;
    const bool on = getToggleState();

    const auto r = getLocalBounds().toFloat().reduced (2.0f);
    // Example: 40 by 30 bounds reduce to 36 by 26, so d is 26.
    const float d = juce::jmin (r.getWidth(), r.getHeight());
    const auto c = juce::Rectangle<float> (d, d).withCentre (r.getCentre());

    // Bezel.
    g.setGradientFill (
        juce::ColourGradient (chrome, c.getTopLeft(), juce::Colour (0xff2a2d31), c.getBottomRight(), false));
    g.fillEllipse (c);

    // Face.
    const auto f = c.reduced (0.13f * d);
    if (on)
        g.setGradientFill (juce::ColourGradient (blood.brighter (0.15f), f.getTopLeft(), juce::Colour (0xff5c0810),
                                                 f.getBottomRight(), false));
    else
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff232629), f.getTopLeft(), juce::Colour (0xff101214),
                                                 f.getBottomRight(), false));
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
    // The arc runs clockwise from an eighth turn past 12 o'clock to an eighth turn before it,
    // leaving a quarter-turn gap at the top for the bar.
    ring.addCentredArc (sx, sy + 0.07f * S, 0.44f * S, 0.44f * S, 0.0f, juce::MathConstants<float>::pi * 0.25f,
                        juce::MathConstants<float>::pi * 1.75f, true);
    g.strokePath (ring, juce::PathStrokeType (0.15f * S));

    // The bar runs from 0.55 S to 0.03 S above the centre, crossing the ring's opening.
    g.fillRect (juce::Rectangle<float> (sx - 0.075f * S, sy - 0.55f * S, 0.15f * S, 0.52f * S));
}
