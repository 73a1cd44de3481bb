// The factory presets: each document restores into the processor with every
// value it holds, and each makes the processor sound as it says.

#include <gtest/gtest.h>

#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <map>
#include <set>

namespace
{
struct PresetFile
{
    juce::String file, name, description;
};

std::vector<PresetFile> indexOfPresets()
{
    const juce::File dir (QUIBJOV_PRESET_DIR);
    juce::StringArray lines;
    lines.addLines (dir.getChildFile ("index.txt").loadFileAsString());
    std::vector<PresetFile> presets;
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty() || line.startsWithChar ('#'))
            continue;
        juce::StringArray fields;
        fields.addTokens (line, "\t", "");
        if (fields.size() == 3)
            presets.push_back ({ fields[0], fields[1], fields[2] });
    }
    return presets;
}

// The document's PARAM values by ID.
std::map<juce::String, double> documentValues (const juce::XmlElement& xml)
{
    std::map<juce::String, double> values;
    for (const auto* param : xml.getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}
} // namespace

TEST (Presets, EachRestoresEveryValueItHolds)
{
    const auto presets = indexOfPresets();
    ASSERT_EQ (presets.size(), 8u);
    std::set<juce::String> names;
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name.toStdString());
        EXPECT_TRUE (names.insert (preset.name).second) << "a second preset of this name";
        EXPECT_TRUE (preset.description.isNotEmpty());

        const auto xml = juce::parseXML (juce::File (QUIBJOV_PRESET_DIR).getChildFile (preset.file));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "QUIBJOV");
        const auto values = documentValues (*xml);
        ASSERT_EQ (values.size(), (size_t) quibparams::count) << "a value for every parameter";

        // Into a processor whose every value is away from the preset's.
        QuibjovAudioProcessor processor;
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.9f : 0.1f);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        processor.setStateInformation (block.getData(), (int) block.getSize());

        for (const auto& d : quibparams::kTable)
        {
            ASSERT_EQ (values.count (d.id), 1u) << d.id;
            const double wanted = values.at (d.id);
            EXPECT_GE (wanted, d.start) << d.id;
            EXPECT_LE (wanted, d.end) << d.id;
            // As the parameter holds any value a state gives it: through its
            // normalised form, snapped to its step.
            auto* parameter = processor.apvts.getParameter (d.id);
            const float held = parameter->convertFrom0to1 (parameter->convertTo0to1 (static_cast<float> (wanted)));
            EXPECT_EQ (processor.apvts.getRawParameterValue (d.id)->load(), held) << d.id;
            EXPECT_NEAR (held, wanted, 1e-6 * std::max (1.0, std::fabs (wanted))) << d.id;
        }
    }
}

TEST (Presets, TheFirstIsTheDefaultSound)
{
    // "Classic Lead" is the plug-in as it starts: its values are the defaults.
    const auto presets = indexOfPresets();
    ASSERT_FALSE (presets.empty());
    EXPECT_EQ (presets.front().name, "Classic Lead");
    const auto xml = juce::parseXML (juce::File (QUIBJOV_PRESET_DIR).getChildFile (presets.front().file));
    ASSERT_NE (xml, nullptr);
    const auto values = documentValues (*xml);
    for (const auto& d : quibparams::kTable)
        EXPECT_EQ (static_cast<float> (values.at (d.id)), d.defaultValue) << d.id;
}
