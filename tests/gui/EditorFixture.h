/*
 * Gives each editor test a fresh processor and editor, plus helpers that set parameters by id,
 * publish pitch readings, run the editor's timer once and take an image of it.
 */
#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "QuibColour.h"

#include <gtest/gtest.h>

#include <memory>

// A processor with its editor, built and torn down on the message thread.
class EditorTest : public ::testing::Test
{
protected:
    // The processor already exists through its member initializer, so each test gets new defaults.
    void SetUp() override { editor = std::make_unique<QuibjovAudioProcessorEditor> (*processor); }

    void TearDown() override
    {
        // The editor refers to the processor, so it goes first.
        editor.reset();
        processor.reset();
    }

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        // A missing id records a test failure naming the id.
        auto* p = processor->apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    void setNormalised (const juce::String& id, float value) { param (id).setValueNotifyingHost (value); }

    void setTune (bool on) { setNormalised ("tune", on ? 1.0f : 0.0f); }

    // Sets a choice parameter by its index.
    void setChoice (const juce::String& id, int index)
    {
        auto& p = param (id);
        // Maps a choice index to 0..1 through the parameter's range.
        p.setValueNotifyingHost (p.convertTo0to1 ((float) index));
    }

    // Writes the readings the editor shows; tick then runs its timer callback directly, without a
    // message loop.
    void publish (float detected, float snapped, float confidence)
    {
        processor->detectedHz.store (detected);
        processor->snappedHz.store (snapped);
        processor->pitchConfidence.store (confidence);
    }

    void tick() { editor->timerCallback(); }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    std::unique_ptr<QuibjovAudioProcessor> processor = std::make_unique<QuibjovAudioProcessor>();
    std::unique_ptr<QuibjovAudioProcessorEditor> editor;
};
