// The processor driven from several threads at once, the way hosts drive it:
// the audio thread processes without pause while one thread restores and
// saves the state, another saves it, one moves every parameter like host
// automation, and the message thread opens and closes the editor and delivers
// the messages that parameter attachments and timers leave for it.
// scripts/tsan.sh runs this under ThreadSanitizer; in every build it checks
// that the output stays finite and that the processor ends consistent.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "common/VoiceSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace juce::detail
{
// JUCE's Linux event loop, driven the way its own plug-in wrappers drive it:
// delivers the next pending message, or returns false when there is none.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
// Delivers what waits on the message thread: attachment updates and the
// editor's and parameter tree's timers. Bounded, as other threads keep
// posting.
void deliverPendingMessages()
{
    for (int i = 0; i < 200; ++i)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            return;
}

// Threads that each work in rounds and keep going until every participant
// (the calling thread included) has done its minimum, so that all of them
// overlap for the whole run. Stops and joins them however the test ends.
class Crew
{
public:
    explicit Crew (int participants)
        : unfinished (participants)
    {
    }

    ~Crew() { finish(); }

    // Runs `round` on a new thread until the crew is done; returns at once.
    void start (int minimumRounds, std::function<void (int)> round)
    {
        threads.emplace_back (
            [this, minimumRounds, round = std::move (round)]
            {
                int done = 0;
                do
                    round (done);
                while (keepGoing (done, minimumRounds));
            });
    }

    // Counts a finished round; false once every participant has done its
    // minimum (or the crew is stopping).
    bool keepGoing (int& done, int minimumRounds)
    {
        if (++done == minimumRounds)
            unfinished.fetch_sub (1);
        return unfinished.load() > 0 && ! stopping.load();
    }

    void finish()
    {
        stopping.store (true);
        for (auto& t : threads)
            if (t.joinable())
                t.join();
    }

private:
    std::atomic<int> unfinished;
    std::atomic<bool> stopping { false };
    std::vector<std::thread> threads;
};

juce::RangedAudioParameter& ranged (juce::AudioProcessorParameter* param)
{
    return dynamic_cast<juce::RangedAudioParameter&> (*param);
}

// Each parameter's real value. (A switch set to 0.5 and one set to 1 are both
// on, so normalised values are not compared.)
std::vector<float> realValuesOf (juce::AudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (ranged (param).convertFrom0to1 (param->getValue()));
    return values;
}

::testing::AssertionResult nearlyEqual (float actual, float expected)
{
    if (std::abs (actual - expected) <= 1e-5f * std::max (1.0f, std::abs (expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " instead of " << expected;
}

juce::MemoryBlock saveState (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restoreState (juce::AudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// The state block of a processor whose parameters are set to `value (index)`.
juce::MemoryBlock stateWith (const std::function<float (int)>& value)
{
    QuibjovAudioProcessor p;
    const auto& params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (value (i));
    return saveState (p);
}

// A saved block holds exactly one in-range value for every parameter.
bool isCompleteState (const juce::MemoryBlock& block, juce::AudioProcessor& p)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr || ! xml->hasTagName ("QUIBJOV") || xml->getNumChildElements() != p.getParameters().size())
        return false;

    for (auto* param : p.getParameters())
    {
        const auto* child = xml->getChildByAttribute ("id", ranged (param).paramID);
        if (child == nullptr)
            return false;
        const auto value = child->getDoubleAttribute ("value", std::numeric_limits<double>::quiet_NaN());
        const auto& range = ranged (param).getNormalisableRange();
        if (! (value >= range.start && value <= range.end))
            return false;
    }
    return true;
}
} // namespace

TEST (Threads, AudioStateAutomationAndEditorAtOnce)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // The state restored last: values spread over each parameter's range.
    const auto knownState = stateWith ([] (int i) { return 0.15f + 0.1f * (float) (i % 7); });
    std::vector<float> knownValues;
    {
        QuibjovAudioProcessor reference;
        restoreState (reference, knownState);
        knownValues = realValuesOf (reference);
    }

    // What the restoring thread cycles through: every parameter at the bottom
    // or the top of its range, a document naming only two parameters (the
    // others keep their current values), and the known state.
    juce::MemoryBlock partialState;
    juce::AudioProcessor::copyXmlToBinary (
        *juce::parseXML (R"(<QUIBJOV><PARAM id="synth" value="0.25"/><PARAM id="tune" value="1"/></QUIBJOV>)"),
        partialState);
    const std::vector<juce::MemoryBlock> restored { stateWith ([] (int) { return 0.0f; }),
                                                    stateWith ([] (int) { return 1.0f; }), partialState, knownState };

    QuibjovAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    const auto& params = processor.getParameters();

    const auto voice = quibsignal::voiceSignal (sampleRate, (int) sampleRate);

    // Written by one thread each and read after the crew has joined.
    int nonFinite = 0;
    float peak = 0.0f;
    int incompleteSaves = 0, incompleteSavesWhileRestoring = 0;

    {
        Crew crew (5);

        crew.start (200,
                    [&, buffer = juce::AudioBuffer<float> (2, blockSize)] (int block) mutable
                    {
                        juce::MidiBuffer midi;
                        for (int i = 0; i < blockSize; ++i)
                        {
                            const auto x = voice[(size_t) (block * blockSize + i) % voice.size()];
                            buffer.setSample (0, i, x);
                            buffer.setSample (1, i, x);
                        }
                        processor.processBlock (buffer, midi);
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < blockSize; ++i)
                            {
                                const auto y = buffer.getSample (ch, i);
                                if (! std::isfinite (y))
                                    ++nonFinite;
                                else
                                    peak = std::max (peak, std::abs (y));
                            }
                    });

        crew.start (30,
                    [&] (int round)
                    {
                        restoreState (processor, restored[(size_t) round % restored.size()]);
                        if (! isCompleteState (saveState (processor), processor))
                            ++incompleteSavesWhileRestoring;
                    });

        crew.start (30,
                    [&] (int)
                    {
                        if (! isCompleteState (saveState (processor), processor))
                            ++incompleteSaves;
                    });

        // Host automation: every parameter each round, at both ends of its
        // range, in between and at random.
        crew.start (30,
                    [&, rng = std::minstd_rand (7)] (int round) mutable
                    {
                        constexpr float fixed[] = { 0.0f, 1.0f, 0.5f, 0.001f, 0.999f };
                        std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
                        for (int i = 0; i < params.size(); ++i)
                        {
                            const auto pick = (size_t) (round + i) % (std::size (fixed) + 1);
                            params[i]->setValueNotifyingHost (pick < std::size (fixed) ? fixed[pick] : anywhere (rng));
                        }
                    });

        // The message thread: the editor opened, updated and closed.
        int editorRounds = 0;
        do
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto* quib = dynamic_cast<QuibjovAudioProcessorEditor*> (editor.get());
            ASSERT_NE (quib, nullptr);
            EXPECT_EQ (processor.getActiveEditor(), editor.get());
            for (int tick = 0; tick < 3; ++tick)
            {
                deliverPendingMessages();
                quib->timerCallback();
            }
            editor.reset();
            EXPECT_EQ (processor.getActiveEditor(), nullptr);
            deliverPendingMessages();
        } while (crew.keepGoing (editorRounds, 10));

        crew.finish();
    }

    EXPECT_EQ (nonFinite, 0);
    EXPECT_GT (peak, 0.0f);
    EXPECT_EQ (incompleteSaves, 0);
    EXPECT_EQ (incompleteSavesWhileRestoring, 0);

    // The known state comes back whole: the host's values, the values the
    // audio thread reads, and a saved block that another processor restores.
    deliverPendingMessages();
    restoreState (processor, knownState);
    const auto values = realValuesOf (processor);
    ASSERT_EQ (values.size(), knownValues.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& id = ranged (params[(int) i]).paramID;
        EXPECT_TRUE (nearlyEqual (values[i], knownValues[i])) << id;
        EXPECT_TRUE (nearlyEqual (processor.apvts.getRawParameterValue (id)->load(), knownValues[i])) << id;
    }

    QuibjovAudioProcessor copy;
    restoreState (copy, saveState (processor));
    const auto copied = realValuesOf (copy);
    for (size_t i = 0; i < copied.size(); ++i)
        EXPECT_TRUE (nearlyEqual (copied[i], knownValues[i])) << ranged (params[(int) i]).paramID;

    processor.releaseResources();
}
