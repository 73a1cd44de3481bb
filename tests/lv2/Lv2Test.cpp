// The LV2 bundle: what Debian's lv2info says of it, its parameters against the
// parameter table, renders through it against the VST3 bundle, and its state.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "lv2/Lv2Host.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "support/Wav.h"

namespace
{
// The bundle folder comes from a compile-time definition; the lv2info runs below put it on
// LV2_PATH so that lilv finds this build's bundle.
const std::string kLv2Dir = QUIBJOV_LV2_DIR; // the folder holding QUIBJOV.lv2
const std::string kBundle = kLv2Dir + "/QUIBJOV.lv2/";
const std::string kUri = "urn:quib:quibjov";

// Each parameter's property URI is the plug-in URI, a colon and the table id: "tune" gives
// urn:quib:quibjov:tune.
std::string parameterUri (const char* id)
{
    return kUri + ":" + id;
}

// Two seconds of a different sung-like tone on each side, as 32-bit float.
testsupport::Wav stereoVoice (int rate)
{
    testsupport::Wav wav;
    wav.sampleRate = rate;
    wav.channels = 2;
    wav.encoding = testsupport::Wav::Encoding::float32;
    // n counts frames, and the two channels are interleaved, so samples ends up holding 2 × n
    // values, e.g. 192000 at 48 kHz.
    const int n = 2 * rate;
    for (int i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        // The envelope rises linearly over the first 50 ms and then stays at 1, so the signal
        // starts from zero: at 48 kHz, sample 1200 has t = 0.025 and env = 0.5.
        const double env = std::min (1.0, t / 0.05);
        double l = 0.0, r = 0.0;
        // Five harmonics at amplitude 1/k add up to at most 1 + 1/2 + … + 1/5 ≈ 2.28, so with the
        // 0.4 and 0.3 factors the peaks stay near 0.91 on the left and 0.68 on the right, below
        // full scale.
        for (int k = 1; k <= 5; ++k)
        {
            l += std::sin (2.0 * M_PI * k * 220.0 * t) / k;
            r += std::sin (2.0 * M_PI * k * 185.0 * t) / k;
        }
        wav.samples.push_back (static_cast<float> (0.4 * env * l));
        wav.samples.push_back (static_cast<float> (0.3 * env * r));
    }
    return wav;
}

struct Setting
{
    const char* id;
    const char* text; // as quibjov-render --set takes it
    float value; // the same in the parameter's own units
};

// Renders interleaved stereo through the LV2 in blocks, after the settings.
std::vector<float> renderLv2 (const testsupport::Wav& in, int block, const std::vector<Setting>& settings)
{
    // The instance announces the block size used here, so every run below stays within the length
    // it announced.
    lv2test::Plugin plugin (kBundle, kUri, in.sampleRate, block);
    EXPECT_TRUE (plugin.loaded());
    // Returning an empty buffer after the failed expectation lets the caller's size assertion
    // fail, instead of processing through an instance that did not load.
    if (! plugin.loaded())
        return {};
    for (const auto& s : settings)
        plugin.setParameter (parameterUri (s.id), s.value);

    // The output starts as a copy of the input, so it has the same length and interleaving; each
    // block is deinterleaved into l and r, processed in place, and written back over the same
    // frames.
    std::vector<float> out = in.samples;
    const size_t frames = out.size() / 2;
    std::vector<float> l ((size_t) block), r ((size_t) block);
    for (size_t start = 0; start < frames; start += (size_t) block)
    {
        // The last block may be short: 88200 frames at 44.1 kHz in blocks of 512 give 172 full
        // blocks and one of 136.
        const size_t n = std::min ((size_t) block, frames - start);
        for (size_t i = 0; i < n; ++i)
        {
            l[i] = out[2 * (start + i)];
            r[i] = out[2 * (start + i) + 1];
        }
        plugin.process (l.data(), r.data(), (int) n);
        for (size_t i = 0; i < n; ++i)
        {
            out[2 * (start + i)] = l[i];
            out[2 * (start + i) + 1] = r[i];
        }
    }
    return out;
}
} // namespace

TEST (Lv2, InfoDescribesThePlugin)
{
    // With the LV2 schemas on the path, as hosts have them, so that lilv knows the plug-in classes.
    const auto result = testsupport::run ({ "/usr/bin/env", "LV2_PATH=" + kLv2Dir + ":/usr/lib/lv2", "lv2info", kUri });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto& text = result.out;
    // The searches include lv2info's fixed label padding, so any change in that spacing fails them
    // as well.
    EXPECT_NE (text.find ("Name:              QUIBJOV"), std::string::npos) << text;
    EXPECT_NE (text.find ("Class:             Pitch Shifter Plugin"), std::string::npos) << "lv2:PitchPlugin";
    EXPECT_NE (text.find ("Author:            QUIB"), std::string::npos);
    EXPECT_NE (text.find ("http://lv2plug.in/ns/ext/state#interface"), std::string::npos);
    for (const char* symbol : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
        EXPECT_NE (text.find (std::string ("Symbol:      ") + symbol), std::string::npos) << symbol;

    // Every occurrence of the audio-port class in the output is counted, searching on from one
    // past the last match; a fifth audio port, or the class printed twice for one port, breaks the
    // count of 4.
    size_t audioPorts = 0;
    for (size_t at = text.find ("lv2core#AudioPort"); at != std::string::npos;
         at = text.find ("lv2core#AudioPort", at + 1))
        ++audioPorts;
    EXPECT_EQ (audioPorts, 4u);
}

TEST (Lv2, ParametersMatchTheTable)
{
    // Every parameter of the table, with its name, range, default and unit,
    // and a choice's names as scale points, in the bundle's description.
    lv2test::Plugin plugin (kBundle, kUri, 48000.0, 512);
    ASSERT_TRUE (plugin.loaded());
    // The predicate nodes made with lilv_new_uri here are freed together at the end of the test.
    LilvWorld* world = plugin.lilvWorld();
    LilvNode* label = lilv_new_uri (world, LILV_NS_RDFS "label");
    LilvNode* minimum = lilv_new_uri (world, LV2_CORE__minimum);
    LilvNode* maximum = lilv_new_uri (world, LV2_CORE__maximum);
    LilvNode* defaultValue = lilv_new_uri (world, LV2_CORE__default);
    LilvNode* scalePoint = lilv_new_uri (world, LV2_CORE__scalePoint);
    LilvNode* unit = lilv_new_uri (world, LV2_UNITS__unit);
    LilvNode* unitSymbol = lilv_new_uri (world, LV2_UNITS__symbol);
    LilvNode* symbolKey = lilv_new_uri (world, LV2_CORE__symbol);

    // number gives NaN when the property is missing, and no EXPECT_NEAR accepts NaN, so an absent
    // minimum, maximum or default fails.
    auto number = [world] (const LilvNode* subject, const LilvNode* predicate)
    {
        LilvNode* node = lilv_world_get (world, subject, predicate, nullptr);
        const float value = node != nullptr ? lilv_node_as_float (node) : NAN;
        lilv_node_free (node);
        return value;
    };

    for (const auto& d : quibparams::kTable)
    {
        SCOPED_TRACE (d.id);
        // The parameter's subject is its property URI; its rdfs:label and lv2:symbol must equal
        // the table's name and id.
        LilvNode* parameter = lilv_new_uri (world, parameterUri (d.id).c_str());
        LilvNode* name = lilv_world_get (world, parameter, label, nullptr);
        ASSERT_NE (name, nullptr);
        EXPECT_STREQ (lilv_node_as_string (name), d.name);
        lilv_node_free (name);
        LilvNode* symbol = lilv_world_get (world, parameter, symbolKey, nullptr);
        // A missing symbol is compared as an empty string, so it fails as a plain mismatch.
        EXPECT_STREQ (symbol != nullptr ? lilv_node_as_string (symbol) : "", d.id) << "lv2:symbol";
        lilv_node_free (symbol);

        // The tolerance scales with the range: 0 to 20000 allows 2.0, while any range of width 1
        // or less allows 1e-4.
        const float tolerance = 1e-4f * std::max (1.0f, std::fabs (d.end - d.start));
        EXPECT_NEAR (number (parameter, minimum), d.start, tolerance);
        EXPECT_NEAR (number (parameter, maximum), d.end, tolerance);
        EXPECT_NEAR (number (parameter, defaultValue), d.defaultValue, tolerance);

        // Units from LV2's units vocabulary where one fits; the fraction knobs have none.
        LilvNode* unitNode = lilv_world_get (world, parameter, unit, nullptr);
        const std::string unitText = d.unit;
        // Choices, toggles and numbers shown as percent must carry no unit; every other number
        // needs one, given either as a URI or as a blank node with its own symbol.
        if (d.kind != quibparams::Kind::number || d.text == quibparams::Text::percent)
            EXPECT_EQ (unitNode, nullptr);
        else if (unitNode == nullptr)
            ADD_FAILURE() << "no units:unit";
        else if (lilv_node_is_uri (unitNode))
        {
            // Unit texts map onto the LV2 units vocabulary; a unit text outside these four makes
            // at() throw, which fails the test.
            const std::map<std::string, std::string> known {
                { "ms", LV2_UNITS__ms }, { "Hz", LV2_UNITS__hz }, { "dB", LV2_UNITS__db }, { "ct", LV2_UNITS__cent }
            };
            EXPECT_EQ (lilv_node_as_uri (unitNode), known.at (unitText));
        }
        else
        {
            // A non-URI unit node has to carry a units:symbol equal to the table's unit text.
            LilvNode* symbol = lilv_world_get (world, unitNode, unitSymbol, nullptr);
            ASSERT_NE (symbol, nullptr);
            EXPECT_EQ (std::string (lilv_node_as_string (symbol)), unitText);
            lilv_node_free (symbol);
        }
        lilv_node_free (unitNode);

        LilvNodes* points = lilv_world_find_nodes (world, parameter, scalePoint, nullptr);
        // A choice expects one scale point per choice, a toggle two, and a plain number none.
        const int expectedPoints = d.kind == quibparams::Kind::choice   ? d.numChoices
                                   : d.kind == quibparams::Kind::toggle ? 2
                                                                        : 0;
        EXPECT_EQ (points != nullptr ? (int) lilv_nodes_size (points) : 0, expectedPoints);
        if (d.kind == quibparams::Kind::choice && points != nullptr)
        {
            std::vector<std::string> names;
            LILV_FOREACH (nodes, i, points)
            {
                LilvNode* pointLabel = lilv_world_get (world, lilv_nodes_get (points, i), label, nullptr);
                names.emplace_back (pointLabel != nullptr ? lilv_node_as_string (pointLabel) : "");
                lilv_node_free (pointLabel);
            }
            // Each choice name has to appear among the scale-point labels; their order is not
            // checked.
            for (int c = 0; c < d.numChoices; ++c)
                EXPECT_NE (std::find (names.begin(), names.end(), d.choices[c]), names.end()) << d.choices[c];
        }
        lilv_nodes_free (points);
        lilv_node_free (parameter);
    }
    for (auto* node : { label, minimum, maximum, defaultValue, scalePoint, unit, unitSymbol, symbolKey })
        lilv_node_free (node);
}

TEST (Lv2, TurtleValidatesAgainstTheSchemas)
{
    // sord_validate with the LV2 specifications' own schemas finds nothing
    // but JUCE's lv2:portProperty hints (toggle, list of choices) on its
    // lv2:Parameter descriptions, which the schemas reserve for ports; hosts
    // (JUCE's among them) read those hints, so they stay.
    const char* specifications[] = { "atom",    "buf-size",        "core",    "data-access", "dynmanifest",
                                     "event",   "instance-access", "log",     "midi",        "morph",
                                     "options", "parameters",      "patch",   "port-groups", "port-props",
                                     "presets", "resize-port",     "schemas", "state",       "time",
                                     "ui",      "units",           "uri-map", "urid",        "worker" };
    // Every .ttl of each specification bundle goes on the command line ahead of the bundle's own
    // files, so sord_validate checks the plug-in against those schemas.
    std::vector<std::string> args { "/usr/bin/sord_validate" };
    for (const char* name : specifications)
    {
        const std::filesystem::path dir = std::string ("/usr/lib/lv2/") + name + ".lv2";
        ASSERT_TRUE (std::filesystem::is_directory (dir)) << dir;
        for (const auto& entry : std::filesystem::directory_iterator (dir))
            if (entry.path().extension() == ".ttl")
                args.push_back (entry.path().string());
    }
    // ours counts the bundle's own .ttl files, so an added or missing description file shows up in
    // the count.
    int ours = 0;
    for (const auto& entry : std::filesystem::directory_iterator (kBundle))
        if (entry.path().extension() == ".ttl")
        {
            args.push_back (entry.path().string());
            ++ours;
        }
    EXPECT_EQ (ours, 5) << "manifest, dsp, ui, presets and the added description";

    const auto result = testsupport::run (args);
    ASSERT_TRUE (result.started);
    // Findings are read from stdout and stderr together. Each starts with a line beginning
    // "error:", and the first three indented lines after it are taken as subject, predicate and
    // object.
    std::istringstream lines (result.out + result.err);
    std::vector<std::string> block;
    int hints = 0, others = 0;
    auto finish = [&]
    {
        // A finding with fewer than three detail lines is dropped without being counted, as is the
        // empty block before the first error.
        if (block.size() < 4)
            return;
        auto trim = [] (std::string t) { return t.substr (t.find_first_not_of (" \t")); };
        // A finding counts as a hint only if it is the domain error for lv2:Port, on one of this
        // plug-in's properties, through lv2:portProperty, with toggled or enumeration as its
        // value.
        const bool hint = block[0] == "error: Subject not in domain <" LV2_CORE__Port ">"
                          && trim (block[1]).rfind (kUri + ":", 0) == 0 && trim (block[2]) == LV2_CORE__portProperty
                          && (trim (block[3]) == LV2_CORE__toggled || trim (block[3]) == LV2_CORE__enumeration);
        (hint ? hints : others) += 1;
        // Every other finding fails the test and is printed with its three detail lines.
        if (! hint)
            ADD_FAILURE() << block[0] << " | " << block[1] << " | " << block[2] << " | " << block[3];
    };
    for (std::string line; std::getline (lines, line);)
    {
        if (line.rfind ("error:", 0) == 0)
        {
            finish();
            block = { line };
        }
        else if (! block.empty() && block.size() < 4 && ! line.empty() && line[0] == ' ')
            block.push_back (line);
    }
    // The last finding has no following "error:" line to close it, so it is classified here.
    finish();
    EXPECT_EQ (others, 0);
    EXPECT_EQ (hints, 30) << "14 toggles, each also a list of two choices, and two lists";
}

// rate sets the input's sample rate, and block sets the block size on both the LV2 and the VST3
// side.
struct RenderCase
{
    const char* name;
    int rate, block;
    std::vector<Setting> settings;
};

// PrintTo gives gtest a readable description of each case in its failure messages.
void PrintTo (const RenderCase& c, std::ostream* os)
{
    *os << c.name << " at " << c.rate << " Hz, blocks of " << c.block;
}

class Lv2Renders : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P (Lv2Renders, LikeTheVst3)
{
    // The same file at the same settings and block size through the LV2 and,
    // with quibjov-render, through the VST3: the same samples to the bit.
    const auto& c = GetParam();
    // The input and the VST3 render go through files in a temporary directory, since
    // quibjov-render takes paths.
    testsupport::TempDir dir;
    const auto input = stereoVoice (c.rate);
    const std::string in = dir.file ("in.wav"), out = dir.file ("vst3.wav");
    ASSERT_TRUE (testsupport::writeWav (in, input));

    std::vector<std::string> args {
        QUIBJOV_RENDER_PATH,     "--plugin", QUIBJOV_VST3_PATH, "--in", in, "--out", out, "--block",
        std::to_string (c.block)
    };
    for (const auto& s : c.settings)
    {
        args.emplace_back ("--set");
        // text is what quibjov-render parses for --set and value is what setParameter gets, so
        // both must describe the same setting for the renders to match.
        args.emplace_back (std::string (s.id) + "=" + s.text);
    }
    const auto result = testsupport::run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto vst3 = testsupport::readWav (out);
    ASSERT_TRUE (vst3.has_value());

    const auto lv2 = renderLv2 (input, c.block, c.settings);
    ASSERT_EQ (lv2.size(), vst3->samples.size());
    // Every differing sample is counted instead of stopping at the first, so the result shows how
    // much diverged; any difference at all fails.
    size_t differing = 0;
    for (size_t i = 0; i < lv2.size(); ++i)
        differing += lv2[i] != vst3->samples[i] ? 1 : 0;
    EXPECT_EQ (differing, 0u);

    double energy = 0.0;
    for (const float x : lv2)
        energy += (double) x * x;
    // A mean square above 1e-4 is an RMS above 0.01, so two silent renders cannot pass as equal.
    EXPECT_GT (energy / (double) lv2.size(), 1e-4); // the voice came through
}

// Each case's name becomes its test name, so names must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P (Cases, Lv2Renders,
                          ::testing::Values (RenderCase { "defaults", 44100, 512, {} },
                                             RenderCase { "tuned",
                                                          48000,
                                                          256,
                                                          { { "tune", "On", 1.0f },
                                                            { "key", "D", 2.0f },
                                                            { "scale", "Blues", 4.0f },
                                                            { "glide", "0 ms", 0.0f },
                                                            { "synth", "100%", 1.0f },
                                                            { "detune", "0 ct", 0.0f },
                                                            { "reso", "8 Q", 8.0f },
                                                            { "verb", "0%", 0.0f },
                                                            { "output", "-6 dB", -6.0f } } }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (Lv2, StateIsThePluginsOwnBlock)
{
    // Saved through LV2, the state is the processor's own block (as JUCE's
    // text of it) for the same values; restored into a new instance, it is
    // saved again unchanged and renders the same.
    const std::vector<Setting> settings { { "tune", "On", 1.0f },  { "key", "F#", 6.0f },   { "scale", "Custom", 8.0f },
                                          { "cust4", "On", 1.0f }, { "glide", "", 125.0f }, { "tone", "", 6000.0f },
                                          { "match", "Off", 0.0f } };
    // The texts are never parsed in this test; only the values reach setParameter and the
    // reference processor.
    lv2test::Plugin first (kBundle, kUri, 48000.0, 64);
    ASSERT_TRUE (first.loaded());
    for (const auto& s : settings)
        first.setParameter (parameterUri (s.id), s.value);
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    // One run of 64 frames comes between setting the values and saving. The buffers are then
    // zeroed, because the run wrote into them in place.
    first.process (l.data(), r.data(), 64);
    std::fill (l.begin(), l.end(), 0.0f);
    std::fill (r.begin(), r.end(), 0.0f);

    const auto saved = first.saveState();
    ASSERT_TRUE (saved.has_value());
    // The whole state is a single property holding a string atom.
    ASSERT_EQ (saved->size(), 1u);
    const auto& [key, typeAndValue] = *saved->begin();
    EXPECT_EQ (key, kUri + ":StateString");
    EXPECT_EQ (typeAndValue.first, LV2_ATOM__String);

    juce::ScopedJuceInitialiser_GUI juce;
    // The reference processor gets the same values directly, and its own state block, as base64
    // text, is what the saved property must hold.
    QuibjovAudioProcessor reference;
    for (const auto& s : settings)
    {
        auto* parameter = reference.apvts.getParameter (s.id);
        ASSERT_NE (parameter, nullptr) << s.id;
        // setValueNotifyingHost takes a normalised value, so each value in the parameter's own
        // units is converted first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (s.value));
    }
    juce::MemoryBlock block;
    reference.getStateInformation (block);
    const std::string text = block.toBase64Encoding().toStdString();
    EXPECT_EQ (typeAndValue.second, text + '\0'); // stored with its terminating NUL

    lv2test::Plugin second (kBundle, kUri, 48000.0, 64);
    ASSERT_TRUE (second.restoreState (*saved));
    // The restored instance must save exactly the same map of keys, atom types and bytes.
    EXPECT_EQ (second.saveState(), saved);
    second.process (l.data(), r.data(), 64); // the block of silence the first one had

    const auto input = stereoVoice (48000);
    // The first 4800 frames, 0.1 s at 48 kHz, run through both instances in 75 blocks of 64, and
    // ASSERT stops at the first block that differs.
    std::vector<float> a (input.samples.begin(), input.samples.begin() + 2 * 4800), b = a;
    for (size_t start = 0; start < a.size() / 2; start += 64)
    {
        std::vector<float> la (64), ra (64), lb (64), rb (64);
        for (size_t i = 0; i < 64; ++i)
        {
            la[i] = lb[i] = a[2 * (start + i)];
            ra[i] = rb[i] = a[2 * (start + i) + 1];
        }
        first.process (la.data(), ra.data(), 64);
        second.process (lb.data(), rb.data(), 64);
        ASSERT_EQ (la, lb) << "block at " << start;
        ASSERT_EQ (ra, rb) << "block at " << start;
    }
}

TEST (Lv2, FactoryPresetsRestoreTheirState)
{
    // The bundle lists the eight factory presets, and each, applied through
    // lilv, leaves the plug-in holding the preset's own state block.
    lv2test::Plugin plugin (kBundle, kUri, 48000.0, 64);
    ASSERT_TRUE (plugin.loaded());
    // byName maps each preset's label to its URI. Two presets sharing one label would leave a
    // single entry, and the count of 8 at the end catches that.
    std::map<std::string, std::string> byName;
    for (const auto& [uri, name] : plugin.presets())
        byName[name] = uri;

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File dir (QUIBJOV_PRESET_DIR);
    juce::StringArray lines;
    // index.txt lists one preset per line in three tab-separated fields, file name first and label
    // second; lines starting with # or with another field count are skipped.
    lines.addLines (dir.getChildFile ("index.txt").loadFileAsString());
    int checked = 0;
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line, "\t", "");
        if (line.startsWithChar ('#') || fields.size() != 3)
            continue;
        SCOPED_TRACE (fields[1].toStdString());
        ASSERT_EQ (byName.count (fields[1].toStdString()), 1u) << "listed in the bundle";
        ASSERT_TRUE (plugin.applyPreset (byName[fields[1].toStdString()]));

        // The expected block is whatever the processor writes after reading the preset file, not
        // the file's raw XML.
        QuibjovAudioProcessor reference;
        const auto xml = juce::parseXML (dir.getChildFile (fields[0]));
        ASSERT_NE (xml, nullptr);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        reference.setStateInformation (block.getData(), (int) block.getSize());
        juce::MemoryBlock expected;
        reference.getStateInformation (expected);

        const auto saved = plugin.saveState();
        ASSERT_TRUE (saved.has_value());
        EXPECT_EQ (saved->at (kUri + ":StateString").second, expected.toBase64Encoding().toStdString() + '\0');
        ++checked;
    }
    EXPECT_EQ (checked, 8);
    EXPECT_EQ (byName.size(), 8u) << "no preset but the factory presets";

    // Only the bundle folder is on LV2_PATH here, and the preset labels must still appear in
    // lv2info's output.
    const auto info = testsupport::run ({ "/usr/bin/env", "LV2_PATH=" + kLv2Dir, "lv2info", kUri });
    EXPECT_NE (info.out.find ("Hard Tune Robot"), std::string::npos) << "lv2info lists the presets";
}

namespace
{
// Each parameter's value in its own units, by property URI, as a host should
// learn it from the plug-in.
std::map<std::string, float> valuesOf (juce::AudioProcessor& processor)
{
    // Only ranged parameters are included, each converted from its normalised value into its own
    // units and keyed by its property URI.
    std::map<std::string, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[parameterUri (ranged->paramID.toRawUTF8())] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

// The last value each property was set to.
std::map<std::string, float> lastValues (const std::vector<std::pair<std::string, float>>& messages)
{
    return { messages.begin(), messages.end() };
}

// stateOf builds the same single-property state the plug-in saves: a string atom holding base64
// text and its terminating NUL.
lv2test::Plugin::State stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return { { kUri + ":StateString", { LV2_ATOM__String, block.toBase64Encoding().toStdString() + '\0' } } };
}

} // namespace

TEST (Lv2, HostsLearnEveryValue)
{
    // The notify output tells all 27 values, equal to the processor's, on the
    // first run, after a restore and after a preset; a block in which nothing
    // changed tells none; a patch:Get is answered for one property or all.
    juce::ScopedJuceInitialiser_GUI juce;
    lv2test::Plugin plugin (kBundle, kUri, 48000.0, 64);
    ASSERT_TRUE (plugin.loaded());

    QuibjovAudioProcessor reference;
    // The first run of a new instance reports every value, matching a default-constructed
    // processor.
    const auto first = plugin.runSilence();
    EXPECT_EQ (first.size(), 27u);
    EXPECT_EQ (lastValues (first), valuesOf (reference));
    EXPECT_TRUE (plugin.runSilence().empty());

    // These values are set on the reference processor only; the plug-in learns them solely through
    // the restored state.
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>> { { "tune", 1.0f },
                                                                                { "key", 6.0f },
                                                                                { "scale", 8.0f },
                                                                                { "cust4", 1.0f },
                                                                                { "glide", 125.0f },
                                                                                { "tone", 6000.0f },
                                                                                { "match", 0.0f },
                                                                                { "output", -4.5f } })
    {
        auto* parameter = reference.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    ASSERT_TRUE (plugin.restoreState (stateOf (reference)));
    const auto restored = lastValues (plugin.runSilence());
    EXPECT_EQ (restored.size(), 27u);
    EXPECT_EQ (restored, valuesOf (reference));
    EXPECT_EQ (restored.at (parameterUri ("tone")), 6000.0f);

    std::string robot;
    for (const auto& [uri, name] : plugin.presets())
        if (name == "Hard Tune Robot")
            robot = uri;
    ASSERT_FALSE (robot.empty());
    ASSERT_TRUE (plugin.applyPreset (robot));
    // The reference reads the same preset file the bundle's "Hard Tune Robot" preset comes from,
    // so its values are what the notify output must report.
    const auto preset = juce::parseXML (juce::File (QUIBJOV_PRESET_DIR).getChildFile ("02-hard-tune-robot.xml"));
    ASSERT_NE (preset, nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*preset, block);
    QuibjovAudioProcessor robotReference;
    robotReference.setStateInformation (block.getData(), (int) block.getSize());
    const auto fromPreset = lastValues (plugin.runSilence());
    EXPECT_EQ (fromPreset.size(), 27u);
    EXPECT_EQ (fromPreset, valuesOf (robotReference));
    // The preset's values must differ from the restored ones, so a notify that only repeated the
    // earlier values fails.
    EXPECT_NE (fromPreset, restored);

    // A request for one property is answered in the next run with exactly one message, for that
    // property.
    plugin.requestValue (parameterUri ("glide"));
    const auto one = plugin.runSilence();
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].first, parameterUri ("glide"));
    EXPECT_EQ (one[0].second, valuesOf (robotReference).at (parameterUri ("glide")));
    // An empty URI asks for all properties; an unknown one gets no answer.
    plugin.requestValue ("");
    EXPECT_EQ (lastValues (plugin.runSilence()), valuesOf (robotReference));
    plugin.requestValue (kUri + ":nothing");
    EXPECT_TRUE (plugin.runSilence().empty());
}

TEST (Lv2, ValuesThatDoNotFitGoWithTheNextBlocks)
{
    // With room for 13 messages a block, the 27 values after a restore arrive
    // over three blocks, each within the space the host offered.
    juce::ScopedJuceInitialiser_GUI juce;
    lv2test::Plugin plugin (kBundle, kUri, 48000.0, 64);
    ASSERT_TRUE (plugin.loaded());
    plugin.runSilence();
    // The capacity is cut only after the first run, so the initial values go out in one block and
    // only those after the restore have to be split.
    plugin.setNotifyCapacity (1000);

    QuibjovAudioProcessor reference;
    // tone is set with a normalised value, so the restore changes it from the plug-in's current
    // state.
    reference.apvts.getParameter ("tone")->setValueNotifyingHost (0.25f);
    ASSERT_TRUE (plugin.restoreState (stateOf (reference)));
    std::vector<std::pair<std::string, float>> all;
    for (int block = 0; block < 3; ++block)
    {
        const auto messages = plugin.runSilence();
        // At 72 bytes a message plus the 8-byte sequence body, 13 messages take 944 bytes and 14
        // would take 1016, so each block carries at most 13: the 27 values arrive as 13, 13 and 1.
        EXPECT_LE (messages.size() * 72 + sizeof (LV2_Atom_Sequence_Body), 1000u) << "block " << block;
        all.insert (all.end(), messages.begin(), messages.end());
    }
    EXPECT_EQ (lastValues (all), valuesOf (reference));
    // Once all three blocks have gone out, nothing is left to report.
    EXPECT_TRUE (plugin.runSilence().empty());
}
