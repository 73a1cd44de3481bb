#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "QuibColour.h"

#include <cmath>

namespace
{
const juce::StringArray kNoteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

const juce::StringArray kScaleNames { "Minor Pentatonic", "Natural Minor", "Harmonic Minor", "Major",
                                      "Blues", "Dorian", "Phrygian", "Chromatic", "Custom" };

// Default degrees of the custom scale: the minor pentatonic set.
constexpr int kDefaultCustomDegrees = 0x4A9;

// The text's leading number, 0 when there is none. JUCE's reader also takes
// the word "nan", which would slip past every range limit into the audio path.
float leadingNumber (const juce::String& text)
{
    const float value = text.getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}

// "<number> <unit>" with the given decimals; text back is its leading number.
juce::AudioParameterFloatAttributes unitAttr (juce::String unit, int decimals)
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([unit, decimals] (float value, int)
                                      { return juce::String (static_cast<double> (value), decimals) + " " + unit; })
        .withValueFromStringFunction ([] (const juce::String& text) { return leadingNumber (text); });
}

// Whole percent for fractions 0 … 1; text back is read as percent and limited to 0 … 1.
juce::AudioParameterFloatAttributes percentAttr()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float value, int)
                                      { return juce::String (juce::roundToInt (value * 100.0f)) + " %"; })
        .withValueFromStringFunction ([] (const juce::String& text)
                                      { return juce::jlimit (0.0f, 1.0f, leadingNumber (text) * 0.01f); });
}

juce::String customId (int degree)
{
    return "cust" + juce::String (degree);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout QuibjovAudioProcessor::createLayout()
{
    using juce::ParameterID;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const char* id, const char* name, float start, float end, float step, float skew,
                               float defaultValue, juce::AudioParameterFloatAttributes attributes)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { id, 1 }, name,
                                                                 juce::NormalisableRange<float> (start, end, step, skew),
                                                                 defaultValue, std::move (attributes)));
    };

    layout.add (std::make_unique<juce::AudioParameterChoice> (ParameterID { "key", 1 }, "Key", kNoteNames, 9));
    layout.add (std::make_unique<juce::AudioParameterChoice> (ParameterID { "scale", 1 }, "Scale", kScaleNames, 0));

    for (int i = 0; i < 12; ++i)
        layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { customId (i), 1 },
                                                                "Degree " + juce::String (i),
                                                                ((kDefaultCustomDegrees >> i) & 1) != 0));

    addFloat ("glide", "Glide", 0.0f, 500.0f, 0.1f, 0.45f, 60.0f, unitAttr ("ms", 0));
    addFloat ("synth", "Synth", 0.0f, 1.0f, 0.001f, 1.0f, 0.6f, percentAttr());
    addFloat ("detune", "Detune", 0.0f, 50.0f, 0.1f, 1.0f, 12.0f, unitAttr ("ct", 1));
    addFloat ("sub", "Sub", 0.0f, 1.0f, 0.001f, 1.0f, 0.4f, percentAttr());
    addFloat ("tone", "Tone", 200.0f, 12000.0f, 1.0f, 0.3f, 2500.0f, unitAttr ("Hz", 0));
    addFloat ("reso", "Reso", 0.5f, 8.0f, 0.01f, 0.7f, 3.0f, unitAttr ("Q", 2));
    addFloat ("envmod", "Env", 0.0f, 1.0f, 0.001f, 1.0f, 0.4f, percentAttr());
    addFloat ("drive", "Drive", 0.0f, 1.0f, 0.001f, 1.0f, 0.35f, percentAttr());
    addFloat ("verb", "Verb", 0.0f, 1.0f, 0.001f, 1.0f, 0.25f, percentAttr());
    addFloat ("mix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 1.0f, percentAttr());
    addFloat ("output", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, unitAttr ("dB", 1));

    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { "match", 1 }, "Level Match", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { "tune", 1 }, "Tune", false));

    return layout;
}

QuibjovAudioProcessor::QuibjovAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "QUIBJOV", createLayout())
{
    auto& p = parameterPointers;
    p.tune = apvts.getRawParameterValue ("tune");
    p.key = apvts.getRawParameterValue ("key");
    p.scale = apvts.getRawParameterValue ("scale");
    for (int i = 0; i < 12; ++i)
        p.custom[(size_t) i] = apvts.getRawParameterValue (customId (i));
    p.glide = apvts.getRawParameterValue ("glide");
    p.synth = apvts.getRawParameterValue ("synth");
    p.detune = apvts.getRawParameterValue ("detune");
    p.sub = apvts.getRawParameterValue ("sub");
    p.tone = apvts.getRawParameterValue ("tone");
    p.reso = apvts.getRawParameterValue ("reso");
    p.envmod = apvts.getRawParameterValue ("envmod");
    p.drive = apvts.getRawParameterValue ("drive");
    p.verb = apvts.getRawParameterValue ("verb");
    p.mix = apvts.getRawParameterValue ("mix");
    p.output = apvts.getRawParameterValue ("output");
    p.match = apvts.getRawParameterValue ("match");
}

QuibjovAudioProcessor::~QuibjovAudioProcessor() = default;

const juce::String QuibjovAudioProcessor::getName() const { return "QUIBJOV"; }

void QuibjovAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void QuibjovAudioProcessor::releaseResources() {}

quib::EngineParams QuibjovAudioProcessor::readParameterSnapshot() const
{
    const auto& p = parameterPointers;
    auto load = [] (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed); };

    quib::EngineParams s;
    s.tune = load (p.tune) > 0.5f;
    s.key = static_cast<int> (load (p.key));
    const auto scaleIndex = static_cast<int> (load (p.scale));
    std::uint16_t customDegrees = 0;
    if (scaleIndex == 8)
        for (int i = 0; i < 12; ++i)
            if (load (p.custom[(size_t) i]) > 0.5f)
                customDegrees = static_cast<std::uint16_t> (customDegrees | (1u << i));
    s.scaleMask = quib::scaleMaskFor (scaleIndex, customDegrees);
    s.glideMs = load (p.glide);
    s.synth = load (p.synth);
    s.detuneCents = load (p.detune);
    s.sub = load (p.sub);
    s.toneHz = load (p.tone);
    s.reso = load (p.reso);
    s.envMod = load (p.envmod);
    s.drive = load (p.drive);
    s.verb = load (p.verb);
    s.mix = load (p.mix);
    s.outputGain = std::pow (10.0f, load (p.output) / 20.0f);
    s.match = load (p.match) > 0.5f;
    return s;
}

void QuibjovAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    engine.params = readParameterSnapshot();
    engine.processBlock (buffer.getWritePointer (0), numChannels >= 2 ? buffer.getWritePointer (1) : nullptr,
                         numSamples);

    detectedHz.store (engine.heldHz, std::memory_order_release);
    snappedHz.store (engine.targetHz, std::memory_order_release);
    pitchConfidence.store (engine.confidence, std::memory_order_release);
}

double QuibjovAudioProcessor::getTailLengthSeconds() const { return 1.2; }
bool QuibjovAudioProcessor::acceptsMidi() const { return false; }
bool QuibjovAudioProcessor::producesMidi() const { return false; }
bool QuibjovAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QuibjovAudioProcessor::createEditor() { return new QuibjovAudioProcessorEditor (*this); }
bool QuibjovAudioProcessor::hasEditor() const { return true; }

int QuibjovAudioProcessor::getNumPrograms() { return 1; }
int QuibjovAudioProcessor::getCurrentProgram() { return 0; }
void QuibjovAudioProcessor::setCurrentProgram (int) {}
const juce::String QuibjovAudioProcessor::getProgramName (int) { return "QUIBJOV"; }
void QuibjovAudioProcessor::changeProgramName (int, const juce::String&) {}

void QuibjovAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuibjovAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);

    // A parameter that the document does not mention keeps its current value:
    // give it a child holding that value, appended after the document's own,
    // before the tree rebinds (which would otherwise reset it to its default).
    // A value that is not a number would pass the range limits and reach the
    // audio path, so it is ignored the same way.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const juce::var current = ranged->convertFrom0to1 (ranged->getValue());
        auto child = newState.getChildWithProperty ("id", ranged->paramID);
        if (! child.isValid())
            newState.appendChild (juce::ValueTree ("PARAM", { { "id", ranged->paramID }, { "value", current } }), nullptr);
        else if (child.hasProperty ("value") && std::isnan (static_cast<double> (child.getProperty ("value"))))
            child.setProperty ("value", current, nullptr);
    }

    apvts.replaceState (newState);
}

bool QuibjovAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (input != output)
        return false;
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuibjovAudioProcessor();
}
