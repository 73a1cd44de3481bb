#include "presets/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "PresetData.h"

namespace quibpresets
{

namespace
{
juce::String resourceText (const juce::String& originalFile)
{
    for (int i = 0; i < PresetData::namedResourceListSize; ++i)
    {
        if (originalFile != PresetData::originalFilenames[i])
            continue;
        int size = 0;
        const char* data = PresetData::getNamedResource (PresetData::namedResourceList[i], size);
        return juce::String::fromUTF8 (data, size);
    }
    return {};
}

// Little-endian writers for the preset container.
void writeId (juce::MemoryOutputStream& out, const char* id)
{
    out.write (id, 4);
}
} // namespace

std::vector<Preset> factoryPresets()
{
    std::vector<Preset> presets;
    juce::StringArray lines;
    lines.addLines (resourceText ("index.txt"));
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty() || line.startsWithChar ('#'))
            continue;
        juce::StringArray fields;
        fields.addTokens (line, "\t", "");
        if (fields.size() != 3)
            continue;
        presets.push_back ({ fields[0], fields[1], fields[2], resourceText (fields[0]) });
    }
    return presets;
}

const Preset* findPreset (const std::vector<Preset>& presets, const juce::String& name)
{
    for (const auto& preset : presets)
        if (preset.name.equalsIgnoreCase (name.trim()))
            return &preset;
    return nullptr;
}

juce::MemoryBlock stateBlock (const Preset& preset)
{
    juce::MemoryBlock block;
    if (const auto xml = juce::parseXML (preset.document))
        juce::AudioProcessor::copyXmlToBinary (*xml, block); // as the plug-in saves its own state
    return block;
}

juce::String componentClassId()
{
    // JUCE's VST3 component: a fixed prefix and the manufacturer and plug-in codes.
    return "ABCDEF019182FAEB" + juce::String::toHexString ((int) 0x51756962).toUpperCase()
           + juce::String::toHexString ((int) 0x51626a76).toUpperCase();
}

juce::MemoryBlock vst3PresetFile (const Preset& preset, const juce::String& classId)
{
    // Steinberg's preset container: "VST3", version 1, the class ID as 32
    // ASCII characters and the offset of the chunk list; the chunks; then
    // "List", the number of entries and each entry's ID, offset and size.
    const auto state = stateBlock (preset);
    juce::MemoryBlock file;
    juce::MemoryOutputStream out (file, false);
    writeId (out, "VST3");
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    const auto listOffsetAt = out.getPosition();
    out.writeInt64 (0);

    const auto stateAt = out.getPosition();
    out.write (state.getData(), state.getSize());

    const auto listAt = out.getPosition();
    writeId (out, "List");
    out.writeInt (1);
    writeId (out, "Comp");
    out.writeInt64 (stateAt);
    out.writeInt64 ((juce::int64) state.getSize());
    out.flush();

    const auto offset = static_cast<juce::int64> (listAt);
    file.copyFrom (&offset, (size_t) listOffsetAt, 8);
    return file;
}

juce::String safeFileName (const Preset& preset)
{
    return preset.name.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -");
}

} // namespace quibpresets
