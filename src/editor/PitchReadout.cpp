#include "PitchReadout.h"

#include "ParameterTable.h"
#include "QuibColour.h"
#include "QuibLookAndFeel.h"

#include <cmath>

#include "engine/CrMath.h"

PitchReadout::PitchReadout()
{
    // Part of the header's picture: clicks go to the editor behind it.
    setInterceptsMouseClicks (false, false);
    setAccessible (false);

    // Everything drawn stays inside the bounds, but the outline's right and
    // bottom edges end exactly on them, and a clip there would shave a step
    // off their anti-aliasing: the readout paints under its parent's clip.
    setPaintingIsUnclipped (true);
}

void PitchReadout::update (float detectedHz, float snappedHz, float confidence, bool tuneOn)
{
    confidenceValue = confidence;

    const float shown = tuneOn ? snappedHz : detectedHz;
    const juce::String caption (tuneOn ? "SNAPPED TO" : "DETECTED");

    juce::String note ("--");
    juce::String frequency ("no pitch");

    if (shown > 20.0f && confidence > 0.4f)
    {
        const float m = 69.0f + 12.0f * quib::cr::log2 (shown / 440.0f);
        if (std::isfinite (m))
        {
            const int n = (int) std::lround (m);
            const int pitchClass = ((n % 12) + 12) % 12;
            const int octave = n / 12 - 1;
            note = juce::String (quibparams::kNoteNames[pitchClass]) + juce::String (octave);

            frequency = juce::String ((double) detectedHz, 1) + " Hz";
            if (tuneOn)
                frequency += juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92  "))
                             + juce::String ((double) snappedHz, 1) + " Hz";
        }
    }

    // A confidence change alone repaints nothing: the outline catches up
    // with the next text or tune change.
    const bool changed =
        note != noteText || frequency != frequencyText || caption != captionText || tuneOn != tuneState;
    noteText = note;
    frequencyText = frequency;
    captionText = caption;
    tuneState = tuneOn;

    if (changed)
        repaint();
}

void PitchReadout::paint (juce::Graphics& g)
{
    using namespace quibcolour;

    // Drawn in the parent's coordinates, so that the rounded corners come out
    // of the same float arithmetic, to the last bit, as the header around it.
    g.setOrigin (-getPosition());
    const auto r = getBounds();
    g.setColour (juce::Colour (0xff0b0c0d));
    g.fillRoundedRectangle (r.toFloat(), 3.0f);

    const bool lit = confidenceValue > 0.4f;
    g.setColour (lit ? (tuneState ? blood : dimChrome) : juce::Colour (0xff2b2e32));
    g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 3.0f, 1.0f);

    auto i = r.reduced (11, 7);
    g.setColour (dimChrome);
    g.setFont (silkscreen (8.5f, true));
    g.drawText (captionText, i.removeFromTop (11), juce::Justification::topLeft, true);

    const auto f = i.removeFromBottom (12);

    g.setColour (lit ? bone : dimChrome);
    g.setFont (silkscreen (27.0f, true));
    g.drawText (noteText, i, juce::Justification::centredLeft, true);

    g.setColour (dimChrome);
    g.setFont (silkscreen (9.0f, false));
    g.drawText (frequencyText, f, juce::Justification::centredRight, true);
}
