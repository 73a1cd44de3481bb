#include "render/Presets.h"

#include "presets/FactoryPresets.h"
#include "render/CommandLine.h"

#include <iostream>

namespace quibrender
{
namespace
{
constexpr const char* kLv2Uri = "urn:quib:quibjov";
constexpr const char* kManifestStart = "# Factory presets (written by quibjov-render --export-lv2-presets)";

juce::String presetUri (const quibpresets::Preset& preset)
{
    return juce::String (kLv2Uri)
           + ":preset:" + quibpresets::safeFileName (preset).toLowerCase().replaceCharacter (' ', '-');
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

Outcome writeText (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text, false, false, "\n"))
        return toolError ("cannot write " + file.getFullPathName());
    return {};
}
} // namespace

void listPresets()
{
    for (const auto& preset : quibpresets::factoryPresets())
        std::cout << preset.name << "\t" << preset.description << "\n";
}

Outcome applyPreset (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    const auto presets = quibpresets::factoryPresets();
    const auto* preset = quibpresets::findPreset (presets, name);
    if (preset == nullptr)
    {
        juce::StringArray names;
        for (const auto& p : presets)
            names.add (p.name);
        return usageError ("no preset \"" + name + "\"; the presets are: " + names.joinIntoString (", "));
    }

    // Through the hosted VST3's own preset loader, which checks the class ID.
    struct Loader final : juce::ExtensionsVisitor
    {
        explicit Loader (juce::MemoryBlock data)
            : file (std::move (data))
        {
        }
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
        juce::MemoryBlock file;
        bool loaded = false;
    };
    Loader loader (quibpresets::vst3PresetFile (*preset, quibpresets::componentClassId()));
    plugin.getExtensions (loader);
    if (! loader.loaded)
        return toolError ("the plug-in refused the preset \"" + preset->name + "\"");
    return {};
}

Outcome exportVst3Presets (const juce::String& dir)
{
    const auto folder = fileFromArgument (dir);
    if (! folder.createDirectory())
        return toolError ("cannot create " + folder.getFullPathName());
    for (const auto& preset : quibpresets::factoryPresets())
    {
        const auto target = folder.getChildFile (quibpresets::safeFileName (preset) + ".vstpreset");
        const auto data = quibpresets::vst3PresetFile (preset, quibpresets::componentClassId());
        if (! target.replaceWithData (data.getData(), data.getSize()))
            return toolError ("cannot write " + target.getFullPathName());
    }
    return {};
}

Outcome exportLv2Presets (const juce::String& dir)
{
    const auto bundle = fileFromArgument (dir);
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
        return toolError ("not an LV2 bundle (no manifest.ttl): " + bundle.getFullPathName());

    // Each preset's state is the plug-in's own block, as the JUCE text its
    // LV2 state interface stores and restores under <uri>:StateString.
    juce::String presets = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    juce::String entries = juce::String (kManifestStart) + "\n";
    for (const auto& preset : quibpresets::factoryPresets())
    {
        const auto uri = "<" + presetUri (preset) + ">";
        presets << "\n"
                << uri << "\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << kLv2Uri << "> ;\n"
                << "\trdfs:label " << turtleString (preset.name) << " ;\n"
                << "\trdfs:comment " << turtleString (preset.description) << " ;\n"
                << "\tstate:state [\n"
                << "\t\t<" << kLv2Uri << ":StateString> "
                << turtleString (quibpresets::stateBlock (preset).toBase64Encoding()) << "\n"
                << "\t] .\n";
        entries << "\n"
                << uri << "\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << kLv2Uri << "> ;\n"
                << "\trdfs:seeAlso <presets.ttl> .\n";
    }

    // The manifest's own statements come first; an earlier list of ours is replaced.
    auto text = manifest.loadFileAsString();
    const int start = text.indexOf (kManifestStart);
    if (start >= 0)
        text = text.substring (0, start);
    text = text.trimEnd() + "\n\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n" + entries;

    if (auto failure = writeText (bundle.getChildFile ("presets.ttl"), presets))
        return failure;
    return writeText (manifest, text);
}
} // namespace quibrender
