#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The pitch readout window in the header: a caption, the note in large
// lettering and a frequency line, outlined in a colour that follows the
// confidence and the tune state. It repaints itself only when a text or the
// tune state changes.
class PitchReadout : public juce::Component
{
public:
    PitchReadout();

    // Takes the latest values from the processor. With tune on the note
    // follows the snapped pitch and the frequency line shows both.
    void update (float detectedHz, float snappedHz, float confidence, bool tuneOn);

    void paint (juce::Graphics& g) override;

    const juce::String& note() const noexcept { return noteText; }
    const juce::String& frequency() const noexcept { return frequencyText; }
    const juce::String& caption() const noexcept { return captionText; }
    float confidence() const noexcept { return confidenceValue; }
    bool tuneOn() const noexcept { return tuneState; }

private:
    juce::String noteText { "--" };
    juce::String frequencyText { "no pitch" };
    juce::String captionText { "DETECTED" };
    float confidenceValue = 0.0f;
    bool tuneState = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchReadout)
};
