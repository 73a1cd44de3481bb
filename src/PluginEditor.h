#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuibjovAudioProcessor;

// The panel editor is not built yet: the processor offers JUCE's generic
// parameter editor in its place.
juce::AudioProcessorEditor* createQuibjovEditor (QuibjovAudioProcessor& processor);
