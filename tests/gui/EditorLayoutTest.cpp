// Where the editor places its controls and panels in its 900 x 508 window.

#include "EditorFixture.h"

#include <vector>

namespace
{
using Rect = juce::Rectangle<int>;

// One row of the layout table: a name for the failure message, the bounds the editor gave a
// component, and the bounds the layout should give it.
struct Placement
{
    juce::String name;
    Rect actual;
    Rect expected;
};
} // namespace

// Every pixel coordinate in these tests assumes this exact size, so the size and its being fixed
// are checked on their own.
TEST_F (EditorTest, WindowIsFixedAt900By508)
{
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 508);
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorTest, EveryRectangleSitsWhereTheLayoutPutsIt)
{
    auto& e = *editor;
    // These asserts stop the test before sections[0..2] and degreeButtons[0..11] are indexed
    // below, which would otherwise read out of range.
    ASSERT_EQ (e.sections.size(), 3u);
    ASSERT_EQ (e.degreeButtons.size(), 12);

    // Rectangles are (x, y, width, height). The cheeks take 20 px on each side, which leaves 860
    // px for the header. The readout area and the readout component share one rectangle.
    std::vector<Placement> table {
        { "leftCheekArea", e.leftCheekArea, { 0, 0, 20, 508 } },
        { "rightCheekArea", e.rightCheekArea, { 880, 0, 20, 508 } },
        { "headerArea", e.headerArea, { 20, 0, 860, 92 } },
        { "readoutArea", e.readoutArea, { 664, 16, 202, 60 } },
        { "readout", e.readout.getBounds(), { 664, 16, 202, 60 } },
        { "section PITCH", e.sections[0].bounds, { 36, 104, 828, 76 } },
        { "powerSwitch", e.powerSwitch.getBounds(), { 56, 126, 38, 38 } },
        { "tuneLabel", e.tuneLabel.getBounds(), { 48, 164, 54, 12 } },
        { "keyLabel", e.keyLabel.getBounds(), { 120, 126, 100, 13 } },
        { "keyBox", e.keyBox.getBounds(), { 120, 139, 100, 28 } },
        { "scaleLabel", e.scaleLabel.getBounds(), { 234, 126, 168, 13 } },
        { "scaleBox", e.scaleBox.getBounds(), { 234, 139, 168, 28 } },
        { "degreesLabel", e.degreesLabel.getBounds(), { 422, 126, 430, 13 } },
        { "section VOICE", e.sections[1].bounds, { 36, 190, 828, 150 } },
        { "section COLOUR & OUTPUT", e.sections[2].bounds, { 36, 350, 828, 150 } },
        { "levelMatchButton", e.levelMatchButton.getBounds(), { 720, 420, 126, 26 } },
    };

    // Degree cells step 35 px from x = 424. Cell 11 therefore sits at 424 + 385 = 809 and ends at
    // 840, inside the degrees row, which runs from 422 to 852.
    for (int i = 0; i < 12; ++i)
        table.push_back (
            { "degree " + juce::String (i), e.degreeButtons[i]->getBounds(), { 424 + 35 * i, 140, 31, 26 } });

    // Knob k's column starts at 51 + 134k, so knob 5 starts at 721. Each label is 14 px tall at y
    // 212, and its slider takes 106 px from y 228, 2 px below the label.
    const QuibjovAudioProcessorEditor::Knob* voice[] = { &e.glideKnob, &e.synthKnob, &e.detuneKnob,
                                                         &e.subKnob,   &e.toneKnob,  &e.resoKnob };
    for (int k = 0; k < 6; ++k)
    {
        table.push_back (
            { "voice label " + juce::String (k), voice[k]->label.getBounds(), { 51 + 134 * k, 212, 124, 14 } });
        table.push_back (
            { "voice slider " + juce::String (k), voice[k]->slider.getBounds(), { 51 + 134 * k, 228, 124, 106 } });
    }

    // The colour knobs use the same columns, moved down to y 372 and 388. Only five are listed,
    // because the sixth column holds levelMatchButton.
    const QuibjovAudioProcessorEditor::Knob* colour[] = { &e.envmodKnob, &e.driveKnob, &e.verbKnob, &e.mixKnob,
                                                          &e.outputKnob };
    for (int k = 0; k < 5; ++k)
    {
        table.push_back (
            { "colour label " + juce::String (k), colour[k]->label.getBounds(), { 51 + 134 * k, 372, 124, 14 } });
        table.push_back (
            { "colour slider " + juce::String (k), colour[k]->slider.getBounds(), { 51 + 134 * k, 388, 124, 106 } });
    }

    // Every row is checked rather than stopping at the first mismatch. Each message names its
    // component, so one run lists every misplaced rectangle.
    for (const auto& row : table)
        EXPECT_EQ (row.actual, row.expected)
            << row.name << ": got " << row.actual.toString() << ", want " << row.expected.toString();
}

// resized() runs after each check. If a layout appended sections instead of rebuilding them, the
// second pass or the final assert would see 6 or 9 sections.
TEST_F (EditorTest, SectionsAreRebuiltNotExtendedByAnotherLayout)
{
    const juce::StringArray titles { "PITCH", "VOICE", "COLOUR & OUTPUT" };
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ (editor->sections.size(), 3u) << "pass " << pass;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (editor->sections[i].title, titles[(int) i]);
        editor->resized();
    }
    ASSERT_EQ (editor->sections.size(), 3u);
}

TEST_F (EditorTest, DegreeCellsAre35PixelsApartWithTheLastTenPixelsOfTheRowEmpty)
{
    // The toggle row is rebuilt from the label: it starts 13 px below the label's top (the label's
    // height) and is 28 px tall, like keyBox at y 139.
    const auto row = editor->degreesLabel.getBounds().translated (0, 13).withHeight (28);
    for (int i = 0; i < 12; ++i)
    {
        const auto b = editor->degreeButtons[i]->getBounds();
        EXPECT_EQ (b.getWidth(), 31);
        EXPECT_EQ (b.getHeight(), 26);
        // Each button is inset 2 px inside its 35-px cell, so a 31-px button leaves 2 px on either
        // side. The row starts at 422 and the first button at 424.
        EXPECT_EQ (b.getX() - row.getX(), 35 * i + 2);
        EXPECT_EQ (b.getY(), row.getY() + 1);
        EXPECT_TRUE (row.contains (b));
    }
    // Twelve 35-px cells fill 420 of the row's 430 px. After the last button the row has 852 - 840
    // = 12 px left: the 10 unused pixels plus the 2-px inset.
    EXPECT_EQ (row.getRight() - editor->degreeButtons[11]->getRight(), 10 + 2);
}

TEST_F (EditorTest, LevelMatchIsVerticallyCentredInTheSixthColumnNotOnTheCaptions)
{
    const auto& b = editor->levelMatchButton.getBounds();
    const auto& colour = editor->sections[2].bounds;
    // The inner area skips a 22-px title band at the top and 6 px at the bottom. For the colour
    // section (y 350, height 150) this gives innerTop 372 and innerHeight 122, so the centre is
    // 433. That matches the button: 420 + 26 / 2.
    const int innerTop = colour.getY() + 22;
    const int innerHeight = colour.getHeight() - 28;
    EXPECT_EQ (b.getCentreY(), innerTop + innerHeight / 2);
    // 372 is also the caption row's y, so this rules out a button aligned to the captions instead
    // of centred.
    EXPECT_NE (b.getY(), editor->envmodKnob.label.getY());
    // The sixth 134-pixel column starts after five others, 4 pixels inset each side.
    EXPECT_EQ (b.getX(), colour.getX() + 10 + 5 * 134 + 4);
    // With section x 36, the left edge is 36 + 10 + 670 + 4 = 720 and the right edge is 36 + 10 +
    // 804 - 4 = 846, which is the 126-px width in the layout table.
    EXPECT_EQ (b.getRight(), colour.getX() + 10 + 6 * 134 - 4);
}
