// Opening and closing the editor repeatedly while the audio thread runs.

#include "EditorFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

// processBlock runs without pause on a second thread while the main thread opens, exercises and
// destroys fifty editors. Editor construction and teardown therefore overlap live processing.
TEST (EditorLifecycle, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    QuibjovAudioProcessor processor;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    // The channel layout and rate are set before prepareToPlay, so the processor is prepared for
    // the same buffer shape the audio thread feeds it.
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // The thread captures processor, running and blocks by reference. The join() after the loop
    // keeps it from outliving them.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            double phase = 0.0;
            while (running.load())
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto s = (float) (0.3 * std::sin (phase));
                    // At 48 kHz, 220 Hz advances the phase by about 0.0288 rad per sample. The
                    // phase is never wrapped.
                    phase += juce::MathConstants<double>::twoPi * 220.0 / sampleRate;
                    buffer.setSample (0, i, s);
                    buffer.setSample (1, i, s);
                }
                processor.processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });

    for (int round = 0; round < 50; ++round)
    {
        // Odd rounds turn tune on, so consecutive editors open with it alternately off and on.
        const bool tuneOn = (round % 2) != 0;
        processor.apvts.getParameter ("tune")->setValueNotifyingHost (tuneOn ? 1.0f : 0.0f);

        // The unique_ptr takes the editor. Resetting it at the end of the round is what the test
        // expects to clear getActiveEditor().
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* quib = dynamic_cast<QuibjovAudioProcessorEditor*> (editor.get());
        ASSERT_NE (quib, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        EXPECT_EQ (quib->readout.note(), "--"); // every window starts its readout afresh

        // Each window picks up the current "tune" state; then some traffic
        // through the attachments and the timer while audio runs.
        EXPECT_EQ (quib->powerSwitch.getToggleState(), tuneOn);
        EXPECT_EQ (quib->keyBox.isEnabled(), tuneOn);
        quib->timerCallback();
        // Round 49 sets 0.49, which is the value checked on the parameter after the loop.
        quib->synthKnob.slider.setValue (0.01 * round, juce::sendNotificationSync);
        quib->timerCallback();
        EXPECT_EQ (quib->keyBox.isEnabled(), tuneOn);
        EXPECT_EQ (quib->readout.caption(), tuneOn ? "SNAPPED TO" : "DETECTED");

        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // The flag is cleared before join(). The block count is read only after join(), and it must
    // show the thread processed at least one block.
    running.store (false);
    audio.join();
    EXPECT_GT (blocks.load(), 0);

    // The last round's knob value reached the parameter.
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("synth")->load(), 0.49f, 1e-3f);
    processor.releaseResources();
}
