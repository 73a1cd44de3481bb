// Painting, probed at a few pixels of snapshot images: the panel behind the
// controls, the readout window, the power switch and the knob geometry.

#include "EditorFixture.h"

#include <cmath>
#include <cstdlib>

namespace
{
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    const auto actual = image.getPixelAt (x, y);
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (false)
                                         << ", want " << expected.toDisplayString (false);
}

// Whether any pixel of the area satisfies the predicate.
template <typename Predicate>
bool anyPixel (const juce::Image& image, juce::Rectangle<int> area, Predicate predicate)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                return true;
    return false;
}

bool isBloodRed (juce::Colour c)
{
    return c.getRed() > 120 && c.getGreen() < 60 && c.getBlue() < 70;
}
bool isBoneWhite (juce::Colour c)
{
    return c.getRed() > 170 && c.getGreen() > 170 && c.getBlue() > 160;
}

float columnBrightness (const juce::Image& image, int x)
{
    float sum = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        sum += image.getPixelAt (x, y).getPerceivedBrightness();
    return sum / (float) image.getHeight();
}
} // namespace

TEST_F (EditorTest, PanelHeaderAndSectionsArePainted)
{
    const auto image = snapshot();
    ASSERT_EQ (image.getWidth(), 900);
    ASSERT_EQ (image.getHeight(), 508);

    EXPECT_TRUE (pixelIs (image, 600, 8, quibcolour::ink)); // header band
    EXPECT_TRUE (pixelIs (image, 400, 92, juce::Colour (0xff2b2e32))); // rule under the header
    EXPECT_TRUE (pixelIs (image, 700, 172, juce::Colour (0xff191a1d))); // "PITCH" panel fill
    EXPECT_TRUE (pixelIs (image, 36, 150, juce::Colour (0xff2b2e32))); // its outline
    EXPECT_TRUE (pixelIs (image, 450, 505, juce::Colour (0xff0e0f11), 3)); // background below the panels

    // Section titles in blood, each followed by its rule.
    EXPECT_TRUE (anyPixel (image, { 48, 109, 40, 12 }, isBloodRed));
    EXPECT_TRUE (anyPixel (image, { 48, 195, 40, 12 }, isBloodRed));
    EXPECT_TRUE (anyPixel (image, { 48, 355, 80, 12 }, isBloodRed));
    EXPECT_TRUE (pixelIs (image, 840, 115, juce::Colour (0xff2b2e32)));

    // The palm silhouettes rise from the bottom of the header near its centre.
    auto isPalm = [] (juce::Colour c) { return near (c, juce::Colour (0xff17181a), 1); };
    EXPECT_TRUE (anyPixel (image, { 400, 60, 30, 1 }, isPalm));
    EXPECT_TRUE (anyPixel (image, { 480, 70, 30, 1 }, isPalm));
    EXPECT_FALSE (anyPixel (image, { 372, 60, 30, 1 }, isPalm));

    // The logo fills the 70 x 70 square at (44, 12); "JOV" is bone after it.
    EXPECT_TRUE (anyPixel (image, { 44, 12, 70, 70 }, isBloodRed));
    EXPECT_TRUE (anyPixel (image, { 108, 25, 60, 28 }, isBoneWhite));
}

TEST_F (EditorTest, WithoutALogoTheLetteringTakesItsPlace)
{
    editor->logo = juce::Image();
    const auto image = snapshot();
    // "QUIB" in blood in the first 150 px of the lettering area, "JOV" after them.
    EXPECT_TRUE (anyPixel (image, { 44, 12, 150, 70 }, isBloodRed));
    EXPECT_FALSE (anyPixel (image, { 108, 25, 82, 28 }, isBoneWhite));
    EXPECT_TRUE (anyPixel (image, { 194, 25, 60, 28 }, isBoneWhite));
}

TEST_F (EditorTest, WoodStripsDifferFromEachOtherButNotBetweenRepaints)
{
    const auto first = snapshot();
    const auto second = snapshot();

    auto isWood = [] (juce::Colour c)
    { return c.getRed() > c.getGreen() && c.getGreen() > c.getBlue() && c.getRed() >= 0x1c && c.getRed() <= 0x70; };

    int differing = 0, total = 0;
    for (int y = 0; y < 508; ++y)
    {
        for (int x = 0; x < 20; ++x)
        {
            EXPECT_EQ (first.getPixelAt (x, y), second.getPixelAt (x, y));
            EXPECT_EQ (first.getPixelAt (880 + x, y), second.getPixelAt (880 + x, y));
        }
        // Same offsets from each strip's left edge, away from the shadows.
        for (int x = 2; x < 18; ++x)
        {
            const auto left = first.getPixelAt (x, y);
            const auto right = first.getPixelAt (880 + x, y);
            EXPECT_TRUE (isWood (left)) << x << ", " << y;
            EXPECT_TRUE (isWood (right)) << 880 + x << ", " << y;
            differing += left != right ? 1 : 0;
            ++total;
        }
    }
    EXPECT_GT (differing, total / 10);

    // Inner shadows on the edges that face the panel.
    EXPECT_LT (columnBrightness (first, 19), 0.75f * columnBrightness (first, 15));
    EXPECT_LT (columnBrightness (first, 880), 0.75f * columnBrightness (first, 884));
}

TEST_F (EditorTest, ReadoutOutlineAndNoteFollowConfidenceAndTune)
{
    const juce::Point<int> outline (664, 46); // left edge of the readout window
    const juce::Rectangle<int> noteBox (675, 34, 180, 23);

    publish (445.3f, 440.0f, 0.9f);
    setTune (true);
    tick();
    auto image = snapshot();
    EXPECT_TRUE (pixelIs (image, outline.x, outline.y, quibcolour::blood));
    EXPECT_TRUE (anyPixel (image, noteBox, isBoneWhite));

    setTune (false);
    tick();
    image = snapshot();
    EXPECT_TRUE (pixelIs (image, outline.x, outline.y, quibcolour::dimChrome));
    EXPECT_TRUE (anyPixel (image, noteBox, isBoneWhite));

    publish (445.3f, 440.0f, 0.4f);
    tick();
    image = snapshot();
    EXPECT_TRUE (pixelIs (image, outline.x, outline.y, juce::Colour (0xff2b2e32)));
    EXPECT_FALSE (anyPixel (image, noteBox, isBoneWhite)); // "--" in dimChrome
}

TEST_F (EditorTest, PowerSwitchFaceGlowsRedOnlyWhenOn)
{
    // A point on the switch face, clear of the power symbol.
    auto face = [this] { return snapshot().getPixelAt (83, 145); };

    const auto off = face();
    EXPECT_LT (std::abs (off.getRed() - off.getGreen()), 12) << off.toDisplayString (false);

    setTune (true);
    const auto on = face();
    EXPECT_GT (on.getRed(), 2 * on.getGreen()) << on.toDisplayString (false);
    EXPECT_GT (on.getRed(), 90);
}

TEST_F (EditorTest, DisabledKnobIsDrawnAtThirtyFivePercent)
{
    // With "tune" off the glide knob is disabled and the synth knob is not.
    // Both bezels are the same gradient, at 6 o'clock 29.5 px from the centre.
    ASSERT_FALSE (editor->glideKnob.slider.isEnabled());
    ASSERT_TRUE (editor->synthKnob.slider.isEnabled());

    const auto image = snapshot();
    const auto background = juce::Colour (0xff191a1d);
    const auto enabled = image.getPixelAt (113 + 134, 302);
    const auto disabled = image.getPixelAt (113, 302);

    auto expectedChannel = [] (int bg, int fg) { return (float) bg + 0.35f * (float) (fg - bg); };
    EXPECT_NEAR (disabled.getRed(), expectedChannel (background.getRed(), enabled.getRed()), 3.0f);
    EXPECT_NEAR (disabled.getGreen(), expectedChannel (background.getGreen(), enabled.getGreen()), 3.0f);
    EXPECT_NEAR (disabled.getBlue(), expectedChannel (background.getBlue(), enabled.getBlue()), 3.0f);
    EXPECT_GT (enabled.getRed() - background.getRed(), 40); // the bezel is really there
}

//==============================================================================
// One knob drawn alone on a transparent image: 124 x 106 with its 16 px value
// box below leaves a 124 x 90 dial, so R = 43 and r = 28 around (62, 45).
class KnobDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        slider.setLookAndFeel (&lnf);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 16);
        slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f,
                                    true);
        slider.setRange (0.0, 1.0);
        slider.setBounds (0, 0, 124, 106);
        slider.setVisible (true);
    }

    void TearDown() override { slider.setLookAndFeel (nullptr); }

    juce::Image draw (double value, bool enabled)
    {
        slider.setValue (value, juce::dontSendNotification);
        slider.setEnabled (enabled);
        return slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
    }

    QuibLookAndFeel lnf;
    juce::Slider slider;
};

TEST_F (KnobDrawingTest, TicksArcBezelAndPointerSitAtTheirRadii)
{
    const auto atMin = draw (0.0, true);
    const auto atMax = draw (1.0, true);
    auto alpha = [] (const juce::Image& image, int x, int y) { return (int) image.getPixelAt (x, y).getAlpha(); };

    // The 12 o'clock major tick runs from radius 35 (y = 10) to 41.5 (y = 3.5) in chrome.
    EXPECT_GT (alpha (atMin, 62, 9), 120);
    EXPECT_GT (alpha (atMin, 62, 5), 120);
    EXPECT_LT (alpha (atMin, 62, 11), 8);
    EXPECT_EQ (alpha (atMin, 62, 1), 0);
    EXPECT_TRUE (near (atMin.getPixelAt (62, 6), quibcolour::chrome, 6))
        << atMin.getPixelAt (62, 6).toDisplayString (true);

    // The value arc (radius 32.5) covers the top only when the value reaches past it.
    EXPECT_EQ (alpha (atMin, 62, 12), 0);
    EXPECT_GT (alpha (atMax, 62, 12), 180);
    EXPECT_TRUE (isBloodRed (atMax.getPixelAt (62, 12)));

    // The bezel ends at radius 30.5 (r + 2.5).
    EXPECT_GT (alpha (atMin, 91, 45), 240);
    EXPECT_EQ (alpha (atMin, 93, 45), 0);

    // At the minimum the pointer points at 7:30 and reaches from 4 to 25 px.
    EXPECT_TRUE (isBoneWhite (atMin.getPixelAt (51, 55))) << atMin.getPixelAt (51, 55).toDisplayString (false);
    EXPECT_FALSE (isBoneWhite (atMin.getPixelAt (42, 64)));
    // At the maximum it points at 4:30.
    EXPECT_TRUE (isBoneWhite (atMax.getPixelAt (72, 55))) << atMax.getPixelAt (72, 55).toDisplayString (false);
}

TEST_F (KnobDrawingTest, DisabledKnobScalesEveryAlphaBy035)
{
    const auto enabled = draw (1.0, true);
    const auto disabled = draw (1.0, false);

    // A tick alone, and the value arc alone, over transparency.
    for (const auto& p : { juce::Point<int> (62, 6), juce::Point<int> (62, 12) })
    {
        const float a = enabled.getPixelAt (p.x, p.y).getAlpha();
        const float b = disabled.getPixelAt (p.x, p.y).getAlpha();
        ASSERT_GT (a, 100.0f);
        EXPECT_NEAR (b, 0.35f * a, 3.0f) << p.toString();
    }
}
