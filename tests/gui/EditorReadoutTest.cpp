// The timer tick: readout texts, the tune-dependent controls, the custom
// degrees, and which part of the window it asks to repaint.

#include "EditorFixture.h"

#include <limits>
#include <vector>

namespace
{
// Records the repaint requests that reach the editor. JUCE hands every
// repaint of a component (and of its children, in its coordinates) to the
// component's cached image before passing it on.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++full;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    void clear()
    {
        full = 0;
        areas.clear();
    }

    int full = 0;
    std::vector<juce::Rectangle<int>> areas;
};

const juce::String arrowLine (const char* detected, const char* snapped)
{
    return juce::String (detected) + " Hz  " + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) + "  "
           + juce::String (snapped) + " Hz";
}
} // namespace

class ReadoutTest : public EditorTest
{
protected:
    // Publishes values, runs one tick, returns "note | frequency | caption".
    juce::String readout (float detected, float snapped, float confidence)
    {
        publish (detected, snapped, confidence);
        tick();
        return editor->readout.note() + " | " + editor->readout.frequency() + " | " + editor->readout.caption();
    }

    juce::String note (float detected, float snapped, float confidence)
    {
        readout (detected, snapped, confidence);
        return editor->readout.note();
    }
};

TEST_F (ReadoutTest, StartsEmptyUntilTheFirstTick)
{
    EXPECT_EQ (editor->readout.note(), "--");
    EXPECT_EQ (editor->readout.frequency(), "no pitch");
    EXPECT_EQ (editor->readout.caption(), "DETECTED");
    EXPECT_EQ (editor->readout.confidence(), 0.0f);
    EXPECT_FALSE (editor->readout.tuneOn());
    for (auto* b : editor->degreeButtons)
        EXPECT_TRUE (b->isEnabled());
}

TEST_F (ReadoutTest, TuneOffShowsTheDetectedPitch)
{
    EXPECT_EQ (readout (440.0f, 0.0f, 0.9f), "A4 | 440.0 Hz | DETECTED");
    EXPECT_FLOAT_EQ (editor->readout.confidence(), 0.9f);
    EXPECT_EQ (note (261.63f, 0.0f, 0.9f), "C4");
    EXPECT_EQ (note (27.5f, 0.0f, 0.9f), "A0");
    EXPECT_EQ (note (466.16f, 0.0f, 0.9f), "A#4");
    EXPECT_EQ (readout (445.3f, 0.0f, 0.9f), "A4 | 445.3 Hz | DETECTED");
}

TEST_F (ReadoutTest, TuneOnShowsTheSnappedNoteAndBothFrequencies)
{
    setTune (true);
    EXPECT_EQ (readout (445.3f, 440.0f, 0.9f), "A4 | " + arrowLine ("445.3", "440.0") + " | SNAPPED TO");
    // The note follows the snapped value, the line starts with the detected one.
    EXPECT_EQ (readout (430.0f, 466.16f, 0.9f), "A#4 | " + arrowLine ("430.0", "466.2") + " | SNAPPED TO");
    // Before any snapped value the voiced test fails whatever was detected.
    EXPECT_EQ (readout (440.0f, 0.0f, 0.9f), "-- | no pitch | SNAPPED TO");
}

TEST_F (ReadoutTest, ConfidenceAndFrequencyThresholdsAreStrict)
{
    EXPECT_EQ (readout (440.0f, 0.0f, 0.4f), "-- | no pitch | DETECTED");
    EXPECT_EQ (note (440.0f, 0.0f, 0.41f), "A4");
    EXPECT_EQ (readout (20.0f, 0.0f, 0.9f), "-- | no pitch | DETECTED");
    EXPECT_EQ (note (20.01f, 0.0f, 0.9f), "D#0"); // note 15.49 rounds down

    setTune (true);
    EXPECT_EQ (readout (440.0f, 440.0f, 0.4f), "-- | no pitch | SNAPPED TO");
    EXPECT_EQ (readout (440.0f, 20.0f, 0.9f), "-- | no pitch | SNAPPED TO");
}

TEST_F (ReadoutTest, LowestShownNotesSitInOctaveZero)
{
    // The 20 Hz floor keeps note numbers at 15 (D#0) or above, so the octave
    // shown is never negative; the first notes above the floor read octave 0.
    EXPECT_EQ (note (20.61f, 0.0f, 0.9f), "E0");
    EXPECT_EQ (note (21.83f, 0.0f, 0.9f), "F0");
    EXPECT_EQ (note (32.70f, 0.0f, 0.9f), "C1");
    EXPECT_EQ (note (30.87f, 0.0f, 0.9f), "B0");
    setTune (true);
    EXPECT_EQ (note (100.0f, 20.61f, 0.9f), "E0");
}

TEST_F (ReadoutTest, NaNShowsNoPitch)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (readout (nan, 0.0f, 0.9f), "-- | no pitch | DETECTED");
    EXPECT_EQ (readout (440.0f, 0.0f, nan), "-- | no pitch | DETECTED");
    setTune (true);
    EXPECT_EQ (readout (440.0f, nan, 0.9f), "-- | no pitch | SNAPPED TO");
}

TEST_F (ReadoutTest, TuneOffDisablesAndDimsKeyScaleAndGlide)
{
    const auto boneDim = quibcolour::bone.withAlpha ((juce::uint8) 89);
    const auto dimDim = quibcolour::dimChrome.withAlpha ((juce::uint8) 102);

    // "tune" is off by default; the layout has already applied it.
    EXPECT_FALSE (editor->keyBox.isEnabled());
    EXPECT_FALSE (editor->scaleBox.isEnabled());
    EXPECT_FALSE (editor->glideKnob.slider.isEnabled());
    EXPECT_EQ (editor->glideKnob.label.findColour (juce::Label::textColourId), boneDim);
    EXPECT_EQ (editor->keyLabel.findColour (juce::Label::textColourId), dimDim);
    EXPECT_EQ (editor->scaleLabel.findColour (juce::Label::textColourId), dimDim);
    for (auto* knob :
         { &editor->synthKnob, &editor->detuneKnob, &editor->subKnob, &editor->toneKnob, &editor->resoKnob,
           &editor->envmodKnob, &editor->driveKnob, &editor->verbKnob, &editor->mixKnob, &editor->outputKnob })
        EXPECT_TRUE (knob->slider.isEnabled()) << knob->label.getText();
    EXPECT_TRUE (editor->levelMatchButton.isEnabled());
    EXPECT_TRUE (editor->powerSwitch.isEnabled());

    // Switching on restores them within one tick.
    setTune (true);
    tick();
    EXPECT_TRUE (editor->keyBox.isEnabled());
    EXPECT_TRUE (editor->scaleBox.isEnabled());
    EXPECT_TRUE (editor->glideKnob.slider.isEnabled());
    EXPECT_EQ (editor->glideKnob.label.findColour (juce::Label::textColourId), quibcolour::bone);
    EXPECT_EQ (editor->keyLabel.findColour (juce::Label::textColourId), quibcolour::dimChrome);
    EXPECT_EQ (editor->scaleLabel.findColour (juce::Label::textColourId), quibcolour::dimChrome);

    // And off again.
    setTune (false);
    tick();
    EXPECT_FALSE (editor->keyBox.isEnabled());
    EXPECT_FALSE (editor->glideKnob.slider.isEnabled());
    EXPECT_EQ (editor->keyLabel.findColour (juce::Label::textColourId), dimDim);
}

TEST_F (ReadoutTest, DegreeTogglesFollowTuneAndTheCustomScaleWithinOneTick)
{
    auto allEnabled = [this] (bool enabled)
    {
        for (auto* b : editor->degreeButtons)
            if (b->isEnabled() != enabled)
                return false;
        return true;
    };
    auto degreesColour = [this] { return editor->degreesLabel.findColour (juce::Label::textColourId); };

    tick(); // tune off, scale "Minor Pentatonic"
    EXPECT_TRUE (allEnabled (false));
    EXPECT_EQ (degreesColour(), quibcolour::dimChrome);

    setChoice ("scale", 8); // "Custom", tune still off
    tick();
    EXPECT_TRUE (allEnabled (false));

    setTune (true);
    tick();
    EXPECT_TRUE (allEnabled (true));
    EXPECT_EQ (degreesColour(), quibcolour::bone);

    setChoice ("scale", 3); // "Major"
    tick();
    EXPECT_TRUE (allEnabled (false));
    EXPECT_EQ (degreesColour(), quibcolour::dimChrome);

    setChoice ("scale", 8);
    tick();
    EXPECT_TRUE (allEnabled (true));
    setTune (false);
    tick();
    EXPECT_TRUE (allEnabled (false));
    EXPECT_EQ (degreesColour(), quibcolour::dimChrome);
}

TEST_F (ReadoutTest, RepaintsOnlyTheReadoutWhenATextChangesAndEverythingWhenTuneChanges)
{
    editor->setVisible (true); // repaints are dropped for hidden components
    auto* recorder = new RepaintRecorder();
    editor->setCachedComponentImage (recorder); // owned by the editor from here

    // The first tick disables the degree toggles (each repaints itself); the
    // readout texts stay as constructed.
    tick();
    recorder->clear();

    publish (440.0f, 0.0f, 0.9f);
    tick(); // the texts change, the tune switch does not
    EXPECT_EQ (recorder->full, 0);
    ASSERT_EQ (recorder->areas.size(), 1u);
    EXPECT_EQ (recorder->areas[0], editor->readoutArea);

    // Nothing changes: nothing is repainted, not even a confidence change alone.
    recorder->clear();
    tick();
    publish (440.0f, 0.0f, 0.7f);
    tick();
    EXPECT_EQ (recorder->full, 0);
    EXPECT_TRUE (recorder->areas.empty());

    // Only the frequency line changes.
    recorder->clear();
    publish (441.0f, 0.0f, 0.7f);
    tick();
    EXPECT_EQ (recorder->full, 0);
    ASSERT_EQ (recorder->areas.size(), 1u);
    EXPECT_EQ (recorder->areas[0], editor->readoutArea);

    // The tune switch changes: the whole editor, once.
    setTune (true);
    recorder->clear();
    tick();
    EXPECT_EQ (recorder->full, 1);
    recorder->clear();
    tick();
    EXPECT_EQ (recorder->full, 0);
    EXPECT_TRUE (recorder->areas.empty());

    editor->setCachedComponentImage (nullptr);
}

// A window opened with "tune" on whose switch goes off again before the first
// tick: the first tick still disables the pitch-correction controls.
TEST_F (ReadoutTest, TuneFlippedBackBeforeTheFirstTickStillReachesTheControls)
{
    editor.reset();
    setTune (true);
    editor = std::make_unique<QuibjovAudioProcessorEditor> (*processor);
    EXPECT_TRUE (editor->keyBox.isEnabled());

    setTune (false);
    tick();
    EXPECT_FALSE (editor->keyBox.isEnabled());
    EXPECT_FALSE (editor->scaleBox.isEnabled());
    EXPECT_FALSE (editor->glideKnob.slider.isEnabled());
    EXPECT_EQ (editor->keyLabel.findColour (juce::Label::textColourId),
               quibcolour::dimChrome.withAlpha ((juce::uint8) 102));
}
