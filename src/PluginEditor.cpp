#include "PluginEditor.h"

#include "PluginProcessor.h"

juce::AudioProcessorEditor* createQuibjovEditor (QuibjovAudioProcessor& processor)
{
    return new juce::GenericAudioProcessorEditor (processor);
}
