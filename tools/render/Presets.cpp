#include "render/Presets.h"

#include "ParameterTable.h"
#include "presets/FactoryPresets.h"
#include "render/CommandLine.h"

#include <iostream>
#include <tuple>

namespace quibrender
{
namespace
{
constexpr const char* kLv2Uri = "urn:quib:quibjov";
constexpr const char* kManifestStart = "# Added after the build: factory presets and further description";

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
// What the bundle's generated description lacks: the plug-in's class (a
// pitch plug-in, which hosts sort their lists by), the plug-in as a
// doap:Project (the class its maintainer and release belong to), the state
// properties its presets use, and the parameters' symbols and units.
juce::String lv2Description()
{
    juce::String text = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";
    text << "<" << kLv2Uri << "> a lv2:PitchPlugin, doap:Project .\n\n";
    text << "<" << kLv2Uri << ":StateString>\n\ta rdf:Property ;\n\trdfs:label \"plug-in state\" .\n\n";
    text << "<" << kLv2Uri << ":Program>\n\ta rdf:Property ;\n\trdfs:label \"program\" .\n";

    // Hosts name a property by its symbol (jalv, for one, makes one up from the URI otherwise).
    for (const auto& d : quibparams::kTable)
        text << "\n<" << kLv2Uri << ":" << d.id << "> lv2:symbol " << turtleString (d.id) << " .\n";

    for (const auto& d : quibparams::kTable)
    {
        // The percent knobs hold fractions (0 … 1), which no LV2 unit describes.
        if (d.kind != quibparams::Kind::number || d.text == quibparams::Text::percent)
            continue;
        const juce::String unit = d.unit;
        juce::String object;
        if (unit == "ms")
            object = "units:ms";
        else if (unit == "Hz")
            object = "units:hz";
        else if (unit == "dB")
            object = "units:db";
        else if (unit == "ct")
            object = "units:cent";
        else
            object = "[\n\t\ta units:Unit ;\n\t\trdfs:label " + turtleString (unit) + " ;\n\t\tunits:symbol "
                     + turtleString (unit) + " ;\n\t\tunits:render "
                     + turtleString ("%." + juce::String (d.decimals) + "f " + unit) + "\n\t]";
        text << "\n<" << kLv2Uri << ":" << d.id << "> units:unit " << object << " .\n";
    }
    return text;
}

// Removes one line that matches `line` (ignoring indentation) after the
// first line that starts with `after`; returns whether it did.
bool removeLineAfter (juce::StringArray& lines, const juce::String& after, const juce::String& line)
{
    int i = 0;
    while (i < lines.size() && ! lines[i].trim().startsWith (after))
        ++i;
    for (++i; i < lines.size() && lines[i].trim().isNotEmpty(); ++i)
    {
        if (lines[i].trim() == line)
        {
            lines.remove (i);
            return true;
        }
    }
    return false;
}

// Mends statements of the generated description that contradict the LV2
// schemas: a UI feature listed as extension data and an extension listed as a
// feature (each is also listed correctly), and an empty homepage and mail
// address (the plug-in has neither) that hosts show as the file's own path.
Outcome correctGeneratedFiles (const juce::File& bundle)
{
    for (const auto& [name, after, line] : { std::tuple { "ui.ttl", "lv2:extensionData", "ui:noUserResize ," },
                                             std::tuple { "ui.ttl", "lv2:optionalFeature", "opts:interface ," },
                                             std::tuple { "dsp.ttl", "doap:maintainer [", "foaf:homepage <> ;" },
                                             std::tuple { "dsp.ttl", "doap:maintainer [", "foaf:mbox <> ;" } })
    {
        const auto file = bundle.getChildFile (name);
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        if (removeLineAfter (lines, after, line))
            if (auto failure = writeText (file, lines.joinIntoString ("\n") + "\n"))
                return failure;
    }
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

Outcome completeLv2Bundle (const juce::String& dir)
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
    juce::String entries = juce::String (kManifestStart) + "\n\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                           + "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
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

    entries << "\n<" << kLv2Uri << "> rdfs:seeAlso <quibjov.ttl> .\n";

    // The manifest's own statements come first; an earlier list of ours is replaced.
    auto text = manifest.loadFileAsString();
    const int start = text.indexOf (kManifestStart);
    if (start >= 0)
        text = text.substring (0, start);
    text = text.trimEnd() + "\n\n" + entries;

    if (auto failure = writeText (bundle.getChildFile ("presets.ttl"), presets))
        return failure;
    if (auto failure = writeText (bundle.getChildFile ("quibjov.ttl"), lv2Description()))
        return failure;
    if (auto failure = correctGeneratedFiles (bundle))
        return failure;
    return writeText (manifest, text);
}
} // namespace quibrender
