/*
 * Paints the parts of the panel that are not controls, each into the rectangle it is given, with
 * the shared colours and the silkscreen font. paintHeader fills the band, strokes two palm
 * silhouettes under a temporary clip, then places the logo (or its lettering) and the title left
 * to right by trimming one rectangle as it goes. paintWoodCheek lays a gradient, seeded grain
 * lines and an edge shadow. paintSection measures its title so the rule after it starts where the
 * text ends. No function keeps state between calls.
 */
#include "QuibPanel.h"

#include "QuibColour.h"
#include "QuibLookAndFeel.h"

#include <cmath>

#include "engine/CrMath.h"

namespace quibpanel
{

void paintHeader (juce::Graphics& g, juce::Rectangle<int> headerArea, const juce::Image& logo)
{
    using namespace quibcolour;

    g.setColour (ink);
    g.fillRect (headerArea);

    // Two palm silhouettes, clipped to the header band.
    {
        auto drawPalm = [&g] (float x, float baseY, float size, bool mirrored)
        {
            // A mirrored palm leans left instead of right: with size 78 the crown sits 10.14 px
            // right of x and 78 px above baseY.
            const float lean = mirrored ? -size : size;
            const float tx = x + 0.13f * lean;
            const float ty = baseY - size;

            juce::Path trunk;
            trunk.startNewSubPath (x, baseY);
            // The control point takes 40% of the lean at 55% of the height, so the trunk curves
            // most near the top.
            trunk.quadraticTo (x + 0.4f * 0.13f * lean, baseY - 0.55f * size, tx, ty);
            g.strokePath (trunk, juce::PathStrokeType (0.035f * size));

            const float L = 0.32f * size;
            for (int k = 0; k < 7; ++k)
            {
                // The seven fronds fan from -0.92π to -0.08π in steps of 0.14π across the upper
                // half-circle.
                const float theta = juce::MathConstants<float>::pi * (-0.92f + 0.14f * (float) k);
                const float cosT = quib::cr::cos (theta);
                const float sinT = quib::cr::sin (theta);
                juce::Path frond;
                frond.startNewSubPath (tx, ty);
                // The 0.28 L added to the end's y makes the side fronds, whose sine is small,
                // droop below the crown, while the middle one ends 0.07 L above it.
                frond.quadraticTo (tx + 0.6f * L * cosT, ty + 0.55f * L * sinT, tx + L * cosT,
                                   ty + L * (0.35f * sinT + 0.28f));
                g.strokePath (frond, juce::PathStrokeType (0.022f * size));
            }
        };

        // The clip reduction lasts only for this block; it trims the crowns and trunks at the
        // band's edges.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (headerArea);
        g.setColour (juce::Colour (0xff17181a));
        const auto cx = (float) headerArea.getCentreX();
        const auto b = (float) headerArea.getBottom();
        // Both trunks rise from the band's bottom edge, on either side of its centre.
        drawPalm (cx - 40.0f, b, 78.0f, false);
        drawPalm (cx + 46.0f, b, 62.0f, true);
    }

    // Logo, or its lettering when the picture is missing.
    auto a = headerArea.withTrimmedLeft (24).withTrimmedTop (12).withTrimmedBottom (10);
    if (logo.isValid())
    {
        // The logo keeps its aspect ratio at the trimmed height: a 300×100 picture in a 58 px area
        // is drawn 174 px wide.
        const int logoW = (int) ((float) logo.getWidth() / (float) logo.getHeight() * (float) a.getHeight());
        g.setOpacity (1.0f);
        g.drawImage (logo, a.getX(), a.getY(), logoW, a.getHeight(), 0, 0, logo.getWidth(), logo.getHeight());
        g.setOpacity (1.0f);
        // Trimming 6 px less than the logo's width starts the title just inside the logo's right
        // edge.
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
    // The title takes a 28 px row; the line below uses a fixed 260 px width.
    g.drawText ("JOV", a.removeFromTop (28), juce::Justification::centredLeft, true);
    g.setColour (dimChrome);
    g.setFont (silkscreen (8.5f, true));
    g.drawText ("G-FUNK VOCAL SYNTHESIZER", juce::Rectangle<int> (a.getX(), a.getY(), 260, 12),
                juce::Justification::centredLeft, true);
}

void paintWoodCheek (juce::Graphics& g, juce::Rectangle<int> area, bool isLeft)
{
    const auto fa = area.toFloat();
    const float x = fa.getX(), y = fa.getY(), w = fa.getWidth(), h = fa.getHeight();

    // The gradient runs from the top-left corner to the bottom-right one, with a mid brown at 45%.
    juce::ColourGradient base (quibcolour::woodLight, x, y, quibcolour::woodDark, x + w, y + h, false);
    base.addColour (0.45, juce::Colour (0xff4d2c14));
    g.setGradientFill (base);
    g.fillRect (fa);

    // Grain from a fixed seed per side: stable across repaints, different per side.
    juce::Random random (isLeft ? 7 : 13);
    // Each line draws its four random values in this order, so adding or reordering a draw changes
    // every later line.
    for (int line = 0; line < 26; ++line)
    {
        const float u1 = random.nextFloat();
        const bool light = random.nextBool();
        const float u2 = random.nextFloat();
        const float u3 = random.nextFloat();
        g.setColour (juce::Colour (light ? 0xff5a3418 : 0xff23150a).withAlpha (0.35f + 0.3f * u2));
        // Each grain line spans the full height and drifts at most 3 px sideways.
        g.drawLine (x + u1 * w, y, x + u1 * w + 6.0f * (u3 - 0.5f), y + h, 1.0f);
    }

    // Inner shadow on the edge that faces the panel.
    const float shadow = juce::jmin (w, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The shadow is at most 2 px wide, and narrower when the strip is.
    g.fillRect (isLeft ? juce::Rectangle<float> (x + w - shadow, y, shadow, h)
                       : juce::Rectangle<float> (x, y, shadow, h));
}

void paintSection (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title)
{
    const auto area = bounds.toFloat();
    g.setColour (juce::Colour (0xff191a1d));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colour (0xff2b2e32));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);

    const auto font = silkscreen (9.5f, true);
    g.setFont (font);
    // The title width is rounded up, so the box and the rule never cut into the last glyph.
    const int tw = (int) std::ceil (juce::GlyphArrangement::getStringBounds (font, title).getWidth());

    g.setColour (quibcolour::blood.withAlpha (0.95f));
    g.drawText (title, juce::Rectangle<int> (bounds.getX() + 12, bounds.getY() + 5, tw + 6, 12),
                juce::Justification::centredLeft, true);

    // Title rule from just after the title to 14 px before the right edge.
    g.setColour (juce::Colour (0xff2b2e32));
    // With a 40 px title in a 200 px section, the rule runs from x + 60 to x + 186.
    g.fillRect (bounds.getX() + tw + 20, bounds.getY() + 11, bounds.getWidth() - tw - 34, 1);
}

} // namespace quibpanel
