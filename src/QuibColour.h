/*
 * Shared colour constants for the editor's look-and-feel and custom controls, each fully opaque.
 * Being static at namespace scope, every file that includes them gets its own copy.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The panel's nine named colours (ARGB).
namespace quibcolour
{
static const juce::Colour panel { 0xff141517 };
static const juce::Colour panelDeep { 0xff0d0e0f };
static const juce::Colour ink { 0xff090909 };
static const juce::Colour blood { 0xffb01020 };
static const juce::Colour bone { 0xffe6e2d8 };
static const juce::Colour chrome { 0xffb9bcc0 };
static const juce::Colour dimChrome { 0xff6d7176 };
static const juce::Colour woodLight { 0xff6b4322 };
static const juce::Colour woodDark { 0xff2c1a0d };
} // namespace quibcolour
