// The built bundle as a host sees it: description, parameters, class IDs and
// saved state, read through quibjov-render and the bundle's moduleinfo.json.

#include "host/RenderTool.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>

namespace
{
using hosttest::parseInfo;
using hosttest::renderWithPlugin;

hosttest::PluginInfo infoFor (std::vector<std::string> extraArgs = {})
{
    extraArgs.insert (extraArgs.begin(), "--info");
    const auto result = renderWithPlugin (extraArgs);
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");
    return parseInfo (result.out);
}

struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
};

// The host's parameter list: 27 of the plug-in's, then the wrapper's bypass.
const ExpectedParameter kParameters[] = {
    { "key", "Key", "A" },
    { "scale", "Scale", "Minor Pentatonic" },
    { "cust0", "Degree 0", "On" },
    { "cust1", "Degree 1", "Off" },
    { "cust2", "Degree 2", "Off" },
    { "cust3", "Degree 3", "On" },
    { "cust4", "Degree 4", "Off" },
    { "cust5", "Degree 5", "On" },
    { "cust6", "Degree 6", "Off" },
    { "cust7", "Degree 7", "On" },
    { "cust8", "Degree 8", "Off" },
    { "cust9", "Degree 9", "Off" },
    { "cust10", "Degree 10", "On" },
    { "cust11", "Degree 11", "Off" },
    { "glide", "Glide", "60 ms" },
    { "synth", "Synth", "60 %" },
    { "detune", "Detune", "12.0 ct" },
    { "sub", "Sub", "40 %" },
    { "tone", "Tone", "2500 Hz" },
    { "reso", "Reso", "3.00 Q" },
    { "envmod", "Env", "40 %" },
    { "drive", "Drive", "35 %" },
    { "verb", "Verb", "25 %" },
    { "mix", "Mix", "100 %" },
    { "output", "Output", "0.0 dB" },
    { "match", "Level Match", "On" },
    { "tune", "Tune", "Off" },
    { "byps", "Bypass", "Off" },
};

std::uint32_t fourCharCode (const char* code)
{
    return ((std::uint32_t) (unsigned char) code[0] << 24) | ((std::uint32_t) (unsigned char) code[1] << 16)
           | ((std::uint32_t) (unsigned char) code[2] << 8) | (std::uint32_t) (unsigned char) code[3];
}

// A class ID as four big-endian words in hex: two fixed words, then the
// manufacturer code "Quib" and the plug-in code "Qbjv".
std::string classId (std::uint32_t word1, std::uint32_t word2)
{
    char text[33];
    std::snprintf (text, sizeof text, "%08X%08X%08X%08X", word1, word2, fourCharCode ("Quib"), fourCharCode ("Qbjv"));
    return text;
}

const std::string kComponentId = classId (0xABCDEF01, 0x9182FAEB);
const std::string kControllerId = classId (0xABCDEF01, 0x1234ABCD);
const std::string kCompatibilityId = classId (0xABCDEF01, 0xC0DEF00D);

TEST (PluginInfo, DescribesTheEffect)
{
    const auto info = infoFor();
    EXPECT_EQ (info.field ("name"), "QUIBJOV");
    EXPECT_EQ (info.field ("vendor"), "QUIB");
    EXPECT_EQ (info.field ("category"), "Fx|Pitch Shift");
    EXPECT_EQ (info.field ("version"), "1.0.0");
    EXPECT_EQ (info.field ("format"), "VST3");
    EXPECT_EQ (info.field ("is-instrument"), "false");
    EXPECT_EQ (info.field ("input-channels"), "2");
    EXPECT_EQ (info.field ("output-channels"), "2");
    EXPECT_EQ (info.field ("accepts-midi"), "false");
    EXPECT_EQ (info.field ("produces-midi"), "false");
    EXPECT_EQ (info.field ("latency-samples"), "0");
    EXPECT_EQ (info.field ("tail-seconds"), "1.2");
}

TEST (PluginInfo, ListsTheParametersInOrderWithTheirDefaults)
{
    const auto info = infoFor();
    EXPECT_EQ (info.field ("parameter-count"), "28");
    ASSERT_EQ (info.parameters.size(), std::size (kParameters));

    for (std::size_t i = 0; i < info.parameters.size(); ++i)
    {
        SCOPED_TRACE ("host parameter " + std::to_string (i));
        const auto& actual = info.parameters[i];
        EXPECT_EQ (actual.id, kParameters[i].id);
        EXPECT_EQ (actual.name, kParameters[i].name);
        EXPECT_EQ (actual.defaultText, kParameters[i].defaultText);
        EXPECT_EQ (actual.currentText, kParameters[i].defaultText);
    }
}

TEST (PluginInfo, FactoryReportsTheClassIds)
{
    const auto info = infoFor();
    EXPECT_EQ (info.field ("factory-vendor"), "QUIB");
    EXPECT_EQ (info.field ("factory-url"), "");
    EXPECT_EQ (info.field ("factory-email"), "");
    EXPECT_EQ (info.field ("factory-flags"), "16");
    EXPECT_EQ (info.field ("component-cid"), kComponentId);
    EXPECT_EQ (info.field ("controller-cid"), kControllerId); // as the component names its controller
    EXPECT_EQ (info.field ("compatibility-cid"), kCompatibilityId);

    ASSERT_EQ (info.classes.size(), 3u);
    const hosttest::ClassLine expected[] = {
        { kComponentId, "Audio Module Class", "QUIBJOV", "Fx|Pitch Shift" },
        { kControllerId, "Component Controller Class", "QUIBJOV", "Fx|Pitch Shift" },
        { kCompatibilityId, "Plugin Compatibility Class", "QUIBJOV", "" },
    };
    for (std::size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE ("factory class " + std::to_string (i));
        EXPECT_EQ (info.classes[i].cid, expected[i].cid);
        EXPECT_EQ (info.classes[i].category, expected[i].category);
        EXPECT_EQ (info.classes[i].name, expected[i].name);
        EXPECT_EQ (info.classes[i].subCategories, expected[i].subCategories);
    }
}

// moduleinfo.json is written by JUCE's build helper in the Steinberg JSON5 dialect
// (trailing commas), so it is read here with patterns rather than a JSON parser.
TEST (PluginInfo, ModuleInfoManifestListsTheClasses)
{
    std::ifstream file (hosttest::kBundle + "/Contents/Resources/moduleinfo.json");
    ASSERT_TRUE (file.good()) << "no moduleinfo.json in " << hosttest::kBundle;
    const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    const std::regex quoted ("\"([^\"]*)\"");
    auto valueOf = [] (const std::string& block, const std::string& key)
    {
        std::smatch m;
        return std::regex_search (block, m, std::regex ("\"" + key + "\"\\s*:\\s*\"([^\"]*)\"")) ? m[1].str()
                                                                                                 : "<none>";
    };
    auto subCategories = [&] (const std::string& block)
    {
        std::smatch m;
        std::string joined;
        if (std::regex_search (block, m, std::regex ("\"Sub Categories\"\\s*:\\s*\\[([^\\]]*)\\]")))
        {
            const auto list = m[1].str();
            for (std::sregex_iterator it (list.begin(), list.end(), quoted), end; it != end; ++it)
                joined += (joined.empty() ? "" : "|") + (*it)[1].str();
        }
        return joined;
    };

    EXPECT_EQ (valueOf (text, "Name"), "QUIBJOV");
    EXPECT_EQ (valueOf (text, "Version"), "1.0.0");
    EXPECT_EQ (valueOf (text, "Vendor"), "QUIB");

    std::vector<hosttest::ClassLine> classes;
    const auto first = text.find ("\"Classes\"");
    ASSERT_NE (first, std::string::npos);
    for (auto pos = text.find ("\"CID\"", first); pos != std::string::npos;)
    {
        const auto next = text.find ("\"CID\"", pos + 1);
        const auto block = text.substr (pos, next == std::string::npos ? std::string::npos : next - pos);
        classes.push_back (
            { valueOf (block, "CID"), valueOf (block, "Category"), valueOf (block, "Name"), subCategories (block) });
        pos = next;
    }

    ASSERT_EQ (classes.size(), 3u);
    EXPECT_EQ (classes[0].cid, kComponentId);
    EXPECT_EQ (classes[0].category, "Audio Module Class");
    EXPECT_EQ (classes[0].subCategories, "Fx|Pitch Shift");
    EXPECT_EQ (classes[1].cid, kControllerId);
    EXPECT_EQ (classes[1].category, "Component Controller Class");
    EXPECT_EQ (classes[1].subCategories, "Fx|Pitch Shift");
    EXPECT_EQ (classes[2].cid, kCompatibilityId);
    EXPECT_EQ (classes[2].category, "Plugin Compatibility Class");
    EXPECT_EQ (classes[2].subCategories, "");
}

// Texts go through each parameter's own conversion, with clamping and snapping.
TEST (PluginInfo, SetAcceptsDisplayTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        { "tune=on", "On" },
        { "match=FALSE", "Off" },
        { "cust4=1", "On" },
        { "cust0=off", "Off" },
        { "key=c#", "C#" },
        { "scale=Dorian", "Dorian" },
        { "output=-30 dB", "-24.0 dB" },
        { "tone=800", "800 Hz" },
        { "glide=37.26", "37.3 ms" },
        { "mix=250 %", "100 %" },
        { "synth=75", "75 %" },
        { "detune=+5.5ct", "5.5 ct" },
        { "reso=0.1", "0.50 Q" },
    };

    std::vector<std::string> args;
    for (const auto& [setting, expected] : cases)
        args.insert (args.end(), { "--set", setting });

    args.insert (args.begin(), "--info");
    const auto result = renderWithPlugin (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto info = parseInfo (result.out);
    // The three values out of range are clamped, each with a warning.
    for (const char* clamped : { "output=-30 dB is outside", "mix=250 % is outside", "reso=0.1 is outside" })
        EXPECT_NE (result.err.find (clamped), std::string::npos) << result.err;
    for (const auto& [setting, expected] : cases)
    {
        const std::string id = std::string (setting).substr (0, std::string (setting).find ('='));
        const auto* p = info.parameter (id);
        ASSERT_NE (p, nullptr) << id;
        EXPECT_EQ (p->currentText, expected) << setting;
    }
}

// A state saved by one instance and restored into a fresh one brings back the values.
class StateRoundTrip : public testing::TestWithParam<bool>
{
};

TEST_P (StateRoundTrip, RestoresTheSavedValues)
{
    const bool saveAfterRendering = GetParam();
    testsupport::TempDir dir;
    ASSERT_TRUE (dir.valid());

    const std::vector<std::pair<std::string, std::string>> changed = {
        { "key", "C" },      { "scale", "Major" }, { "cust1", "On" },       { "cust3", "Off" }, { "glide", "123.4 ms" },
        { "synth", "75 %" }, { "tone", "800 Hz" }, { "output", "-3.5 dB" }, { "match", "Off" }, { "tune", "On" },
    };

    std::vector<std::string> args;
    for (const auto& [id, text] : changed)
        args.insert (args.end(), { "--set", id + "=" + text });
    args.insert (args.end(), { "--save-state", dir.file ("state.bin") });

    if (saveAfterRendering)
    {
        testsupport::Wav input;
        input.samples.assign (4410, 0.1f);
        ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), input));
        args.insert (args.end(), { "--in", dir.file ("in.wav"), "--out", dir.file ("out.wav") });
    }

    const auto save = renderWithPlugin (args);
    ASSERT_EQ (save.exitCode, 0) << save.err;

    const auto restored = infoFor ({ "--load-state", dir.file ("state.bin") });
    ASSERT_EQ (restored.parameters.size(), std::size (kParameters));

    for (const auto& expected : kParameters)
    {
        std::string text = expected.defaultText;
        for (const auto& [id, value] : changed)
            if (id == expected.id)
                text = value;

        const auto* p = restored.parameter (expected.id);
        ASSERT_NE (p, nullptr) << expected.id;
        EXPECT_EQ (p->currentText, text) << expected.id;
    }
}

INSTANTIATE_TEST_SUITE_P (PluginInfo, StateRoundTrip, testing::Bool(),
                          [] (const auto& info)
                          { return info.param ? "SavedAfterRendering" : "SavedWithoutRendering"; });
} // namespace
