/*
 * Renders a pitch trace into a fixed-size image. The note range is taken from every detected,
 * target and output note in the rows. Each note gets an equal-height band in kNotes, and time runs
 * linearly across its width. The target, output and detected lines are drawn in that order over
 * the shaded scale rows, with the input level as bars in kLevel. The legend is drawn before the
 * title so the title knows the width left to it, and writePitchPlot saves the image as PNG.
 */
#include "render/PitchPlot.h"

#include "ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace quibrender
{
namespace
{
// kNotes is the note grid and kLevel the level strip under it, both starting 90 pixels in to leave
// room for the note labels.
constexpr int kWidth = 1600, kHeight = 900;
const juce::Rectangle<float> kNotes { 90.0f, 60.0f, 1480.0f, 660.0f };
const juce::Rectangle<float> kLevel { 90.0f, 760.0f, 1480.0f, 100.0f };

// The output's note in the octave of the input's (or, unvoiced, the
// target's): the synth's sub-octave can make the detector hear the mix an
// octave down, and the picture is about which note came out.
float outputNoteOf (const PitchRow& row)
{
    const float note = noteOfHz (row.outputHz);
    const float reference = row.voiced ? noteOfHz (row.detectedHz) : row.snappedNote;
    // Shifts by whole octaves toward the reference. An output at note 45 against a reference of
    // 57.3 gives round(12.3 / 12) = 1 and becomes 57.
    return note + 12.0f * std::round ((reference - note) / 12.0f);
}

// The legend, right-aligned in the title bar above the notes: a sample of
// each line, then the level strip's colour. Returns its left edge.
float drawLegend (juce::Graphics& g, bool withOutput)
{
    struct Entry
    {
        const char* text;
        juce::Colour colour;
        float thickness;
    };
    std::vector<Entry> entries { { "detected (input)", plotcolours::detected, 2.0f },
                                 { "target (snapped, glided)", plotcolours::target, 5.0f } };
    if (withOutput)
        entries.push_back ({ "output (in the input's octave)", plotcolours::output, 3.0f });
    entries.push_back ({ "input level (strip below)", plotcolours::level, 10.0f });

    const juce::Font font (juce::FontOptions (15.0f));
    g.setFont (font);
    float x = kNotes.getRight();
    // Walks the entries backwards from the notes area's right edge, so the last entry lands
    // rightmost. Each entry takes its text width, then a 34-pixel step holding the 26-pixel colour
    // sample, then 22 pixels of spacing before the next one.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        const float textWidth = juce::GlyphArrangement::getStringWidth (font, it->text);
        x -= textWidth;
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.drawText (it->text, juce::Rectangle<float> (x, 20.0f, textWidth + 2.0f, 20.0f),
                    juce::Justification::centredLeft);
        x -= 34.0f;
        g.setColour (it->colour);
        g.fillRect (x, 30.0f - it->thickness * 0.5f, 26.0f, it->thickness);
        x -= 22.0f;
    }
    return x;
}
} // namespace

juce::Image drawPitchPlot (const std::vector<PitchRow>& rows, const PlotTitle& title)
{
    juce::Image image (juce::Image::RGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    g.fillAll (plotcolours::background);

    // The notes shown: every detected and targeted note, with room around.
    float low = 1000.0f, high = -1000.0f;
    for (const auto& row : rows)
    {
        if (row.voiced)
        {
            low = std::min (low, noteOfHz (row.detectedHz));
            high = std::max (high, noteOfHz (row.detectedHz));
        }
        if (row.snappedHz > 0.0f)
        {
            low = std::min (low, row.snappedNote);
            high = std::max (high, row.snappedNote);
        }
        if (row.outputVoiced && row.outputHz > 0.0f)
        {
            low = std::min (low, outputNoteOf (row));
            high = std::max (high, outputNoteOf (row));
        }
    }
    // With no voiced or targeted note, low stays above high and the plot falls back to notes 57 to
    // 69.
    if (low > high)
        low = 57.0f, high = 69.0f;
    const int bottom = (int) std::floor (low) - 2;
    // Two notes of margin each side and at least 12 notes shown. A single note 60 gives bottom 58
    // and top max(62, 70) = 70, so 13 bands of 660 / 13 pixels.
    const int top = std::max ((int) std::ceil (high) + 2, bottom + 12);
    const float rowHeight = kNotes.getHeight() / (float) (top - bottom + 1);
    // Each note is centred in its band, so note bottom lies half a row above the grid's bottom
    // edge.
    auto yOf = [&] (float note) { return kNotes.getBottom() - (note - (float) bottom + 0.5f) * rowHeight; };

    const double seconds = rows.empty() ? 1.0 : rows.back().seconds;
    auto xOf = [&] (double t) { return kNotes.getX() + (float) (t / seconds) * kNotes.getWidth(); };

    // Scale notes shaded and labelled; the others as thin lines.
    g.setFont (juce::FontOptions (14.0f));
    for (int note = bottom; note <= top; ++note)
    {
        // Bit k of the scale mask marks the note k semitones above the key. The double modulo
        // keeps the degree in 0 to 11 below the key, so note 57 with key 60 gives degree 9.
        const bool inScale = ((title.scaleMask >> (((note - title.key) % 12 + 12) % 12)) & 1u) != 0;
        const float y = yOf ((float) note);
        if (inScale)
        {
            g.setColour (plotcolours::scaleRow);
            g.fillRect (kNotes.getX(), y - rowHeight * 0.5f, kNotes.getWidth(), rowHeight);
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            g.drawText (noteName (note), juce::Rectangle<float> (10.0f, y - 10.0f, 70.0f, 20.0f),
                        juce::Justification::centredRight);
        }
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.drawHorizontalLine ((int) y, kNotes.getX(), kNotes.getRight());
    }

    // Time axis, every second.
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    for (int s = 0; s <= (int) seconds; ++s)
    {
        const float x = xOf (s);
        g.drawVerticalLine ((int) x, kNotes.getBottom(), kNotes.getBottom() + 6.0f);
        g.drawText (juce::String (s) + " s",
                    juce::Rectangle<float> (x - 30.0f, kNotes.getBottom() + 8.0f, 60.0f, 20.0f),
                    juce::Justification::centred);
    }

    // The target, bold, wherever the tuner has a note.
    for (size_t i = 1; i < rows.size(); ++i)
    {
        // A segment needs a target at both ends and a voiced current hop, so unvoiced stretches
        // stay blank even though the target persists through them.
        if (rows[i - 1].snappedHz <= 0.0f || rows[i].snappedHz <= 0.0f || ! rows[i].voiced)
            continue;
        g.setColour (plotcolours::target);
        g.drawLine (xOf (rows[i - 1].seconds), yOf (rows[i - 1].snappedNote), xOf (rows[i].seconds),
                    yOf (rows[i].snappedNote), 5.0f);
    }
    // The output's pitch, between the two, where the output was voiced.
    for (size_t i = 1; i < rows.size(); ++i)
    {
        if (! rows[i - 1].outputVoiced || ! rows[i].outputVoiced)
            continue;
        g.setColour (plotcolours::output.withAlpha (juce::jlimit (0.3f, 1.0f, rows[i].outputConfidence)));
        g.drawLine (xOf (rows[i - 1].seconds), yOf (outputNoteOf (rows[i - 1])), xOf (rows[i].seconds),
                    yOf (outputNoteOf (rows[i])), 3.0f);
    }
    // The detected pitch, thin, as opaque as the analysis was confident.
    for (size_t i = 1; i < rows.size(); ++i)
    {
        if (! rows[i - 1].voiced || ! rows[i].voiced)
            continue;
        g.setColour (plotcolours::detected.withAlpha (juce::jlimit (0.2f, 1.0f, rows[i].confidence)));
        g.drawLine (xOf (rows[i - 1].seconds), yOf (noteOfHz (rows[i - 1].detectedHz)), xOf (rows[i].seconds),
                    yOf (noteOfHz (rows[i].detectedHz)), 2.0f);
    }

    // Input level, −60 … 0 dBFS, underneath.
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.drawText ("input", juce::Rectangle<float> (10.0f, kLevel.getY(), 70.0f, 20.0f),
                juce::Justification::centredRight);
    g.setColour (plotcolours::level);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const float fraction = juce::jlimit (0.0f, 1.0f, (rows[i].inputDb + 60.0f) / 60.0f);
        // Each bar spans from the previous row's time to its own, the first from the strip's left
        // edge, and is at least one pixel wide. −60 dBFS or below gives no height, 0 dBFS the full
        // height, and −30 dBFS half.
        const float x0 = i == 0 ? kLevel.getX() : xOf (rows[i - 1].seconds);
        const float x1 = xOf (rows[i].seconds);
        g.fillRect (x0, kLevel.getBottom() - fraction * kLevel.getHeight(), std::max (1.0f, x1 - x0),
                    fraction * kLevel.getHeight());
    }

    // The title left of the legend: the file's name, shortened with an
    // ellipsis should the whole not fit, then the key and scale.
    const float titleWidth = drawLegend (g, ! rows.empty() && rows.front().hasOutput) - 20.0f - kNotes.getX();
    const juce::Font titleFont (juce::FontOptions (22.0f));
    const auto keyText =
        juce::String::fromUTF8 ("  —  key ") + quibparams::kNoteNames[title.key] + ", " + title.scaleName;
    const float keyWidth = juce::GlyphArrangement::getStringWidth (titleFont, keyText) + 4.0f;
    // The title width runs from the grid's left edge to 20 pixels short of the legend. The name
    // gets what the key text leaves of it, at least 60 pixels and no more than it needs, so the
    // key text follows right after the name.
    const float nameWidth = std::min (juce::GlyphArrangement::getStringWidth (titleFont, title.fileName) + 4.0f,
                                      std::max (60.0f, titleWidth - keyWidth));
    g.setColour (juce::Colours::white);
    g.setFont (titleFont);
    g.drawText (title.fileName, juce::Rectangle<float> (kNotes.getX(), 4.0f, nameWidth, 28.0f),
                juce::Justification::centredLeft, true);
    g.drawText (keyText, juce::Rectangle<float> (kNotes.getX() + nameWidth, 4.0f, keyWidth, 28.0f),
                juce::Justification::centredLeft, true);
    // The suggestion line sits under the title and is fitted to the same width, keeping it clear
    // of the legend.
    if (title.suggestion.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.setFont (juce::FontOptions (15.0f));
        g.drawText (title.suggestion, juce::Rectangle<float> (kNotes.getX(), 32.0f, titleWidth, 20.0f),
                    juce::Justification::centredLeft, true);
    }
    return image;
}

Outcome writePitchPlot (const juce::File& file, const std::vector<PitchRow>& rows, const PlotTitle& title)
{
    const auto image = drawPitchPlot (rows, title);
    // FileOutputStream writes at the end of an existing file, so the old file is removed first to
    // keep its bytes out of the new PNG.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        return toolError ("cannot write " + file.getFullPathName());
    return {};
}
} // namespace quibrender
