#include <gtest/gtest.h>

#include "PluginProcessor.h"

TEST (Processor, Name)
{
    QuibjovAudioProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("QUIBJOV"));
}
