// Non-finite values from a host (a VST3 host can hand NaN or ±Inf to
// setParamNormalized) never reach the engine: the audio stays finite, and a
// NaN value leaves the parameter's last finite value in force.
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "common/VoiceSignal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

const std::vector<float>& voice()
{
    static const auto signal = quibsignal::voiceSignal (kRate, 48000);
    return signal;
}

struct Rig
{
    QuibjovAudioProcessor processor;
    const std::vector<float>& input = voice();
    int position = 0;

    Rig()
    {
        // Tune on and the custom scale, so that every parameter has a say.
        processor.apvts.getParameter ("tune")->setValueNotifyingHost (1.0f);
        processor.apvts.getParameter ("scale")->setValueNotifyingHost (1.0f);
        processor.prepareToPlay (kRate, kBlock);
    }

    // Renders the next `blocks` blocks of the voice in stereo.
    std::vector<float> render (int blocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b, position += kBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + position % (48000 - kBlock), kBlock);
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
        }
        return out;
    }
};

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}
} // namespace

TEST (HostileValues, NonFiniteParameterValuesKeepTheAudioFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const auto& entry : quibparams::kTable)
    {
        for (const float bad : { nan, inf, -inf })
        {
            SCOPED_TRACE (juce::String (entry.id) + " <- " + juce::String (bad));
            Rig hostile, reference;
            hostile.render (20);
            reference.render (20);

            hostile.processor.apvts.getParameter (entry.id)->setValueNotifyingHost (bad);
            const auto out = hostile.render (40);
            EXPECT_TRUE (allFinite (out));

            // Where the NaN reaches the parameter's value (JUCE snaps it to the
            // top of a stepped range, and clamps ±Inf), it changes nothing:
            // the last finite value stays in force.
            if (std::isnan (hostile.processor.apvts.getRawParameterValue (entry.id)->load()))
            {
                EXPECT_EQ (out, reference.render (40));
            }
        }
    }
}
