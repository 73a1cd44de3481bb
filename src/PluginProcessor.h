#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "Parameters.h"
#include "engine/Engine.h"

// The plug-in's audio processor: identity, buses, the 27 parameters, the saved
// state, the editor factory and the block driver that runs the voice engine.
class QuibjovAudioProcessor : public juce::AudioProcessor
{
public:
    QuibjovAudioProcessor();
    ~QuibjovAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The processor most recently made on the calling thread, if it still
    // exists: the LV2 entry points ask for it right after JUCE's wrapper has
    // made one for a new instance.
    static QuibjovAudioProcessor* newestOnThisThread();

    juce::AudioProcessorValueTreeState apvts;

    // Display values published by the audio thread after every block.
    std::atomic<float> detectedHz { 0.0f };
    std::atomic<float> snappedHz { 0.0f };
    std::atomic<float> pitchConfidence { 0.0f };

    quib::Engine engine;

private:
    // The parameters' live values, read by table index once per block.
    quibparams::LiveValues liveValues;

    // Whether the engine has been prepared for a usable sample rate: a host
    // may process before any preparation, or announce a rate of 0 or NaN.
    std::atomic<bool> enginePrepared { false };

    quib::EngineParams readParameterSnapshot();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuibjovAudioProcessor)
};
