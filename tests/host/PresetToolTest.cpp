// The factory presets through quibjov-render: listed, loaded into the VST3
// bundle as preset files, and written out as .vstpreset files that hold the
// plug-in's class ID and state.

#include <gtest/gtest.h>

#include "ParameterTable.h"
#include "host/RenderTool.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

using namespace hosttest;

namespace
{
struct PresetEntry
{
    std::string file, name;
    std::map<std::string, double> values; // the document's PARAM values
};

std::map<std::string, double> paramValues (const std::string& document)
{
    std::map<std::string, double> values;
    const std::regex param (R"re(<PARAM id="([a-z0-9]+)" value="([-0-9.eE+]+)"/>)re");
    for (std::sregex_iterator it (document.begin(), document.end(), param), end; it != end; ++it)
        values[(*it)[1]] = std::stod ((*it)[2]);
    return values;
}

std::vector<PresetEntry> presetIndex()
{
    std::vector<PresetEntry> entries;
    std::istringstream index (testsupport::readFile (std::string (QUIBJOV_PRESET_DIR) + "/index.txt"));
    for (std::string line; std::getline (index, line);)
    {
        const auto cells = splitTabs (line);
        if (line.empty() || line[0] == '#' || cells.size() != 3)
            continue;
        entries.push_back ({ cells[0], cells[1],
                             paramValues (testsupport::readFile (std::string (QUIBJOV_PRESET_DIR) + "/" + cells[0])) });
    }
    return entries;
}

// The text the plug-in shows for a value of a parameter.
std::string displayText (const quibparams::Definition& d, double value)
{
    char text[64];
    switch (d.kind)
    {
        case quibparams::Kind::choice:
            return d.choices[(int) std::lround (value)];
        case quibparams::Kind::toggle:
            return value >= 0.5 ? "On" : "Off";
        case quibparams::Kind::number:
            break;
    }
    if (d.text == quibparams::Text::percent)
        std::snprintf (text, sizeof (text), "%ld %%", std::lround (value * 100.0));
    else
        std::snprintf (text, sizeof (text), "%.*f %s", d.decimals, value, d.unit);
    return text;
}

std::int64_t readInt64 (const std::string& data, size_t at)
{
    std::int64_t v = 0;
    std::memcpy (&v, data.data() + at, 8);
    return v;
}

std::int32_t readInt32 (const std::string& data, size_t at)
{
    std::int32_t v = 0;
    std::memcpy (&v, data.data() + at, 4);
    return v;
}
} // namespace

TEST (PresetTool, ListsEveryPresetWithWhatItIsFor)
{
    const auto result = render ({ "--list-presets" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto presets = presetIndex();
    ASSERT_EQ (presets.size(), 8u);
    std::istringstream lines (result.out);
    for (const auto& preset : presets)
    {
        std::string line;
        ASSERT_TRUE (std::getline (lines, line));
        const auto cells = splitTabs (line);
        ASSERT_EQ (cells.size(), 2u) << line;
        EXPECT_EQ (cells[0], preset.name);
        EXPECT_GT (cells[1].size(), 20u);
    }
}

TEST (PresetTool, EachPresetLoadsIntoTheVst3WithItsValues)
{
    // Loaded as a VST3 preset file through the hosted plug-in's own preset
    // loader, each preset shows every one of its values (names in any case).
    for (const auto& preset : presetIndex())
    {
        SCOPED_TRACE (preset.name);
        std::string lower = preset.name;
        std::transform (lower.begin(), lower.end(), lower.begin(), ::tolower);
        const auto result = renderWithPlugin ({ "--info", "--preset", lower });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto info = parseInfo (result.out);
        for (const auto& d : quibparams::kTable)
        {
            const auto* line = info.parameter (d.id);
            ASSERT_NE (line, nullptr) << d.id;
            EXPECT_EQ (line->currentText, displayText (d, preset.values.at (d.id))) << d.id;
        }
    }

    const auto unknown = renderWithPlugin ({ "--info", "--preset", "Polka" });
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_NE (unknown.err.find ("Classic Lead"), std::string::npos) << "names the presets there are";
}

TEST (PresetTool, WritesVstPresetFiles)
{
    // Steinberg's container: "VST3", version 1, the component's class ID, the
    // chunk list's offset; a "List" whose "Comp" chunk is the plug-in's own
    // state block holding the preset's values.
    testsupport::TempDir dir;
    const auto result = render ({ "--export-vst3-presets", dir.file ("presets") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto cid = parseInfo (renderWithPlugin ({ "--info" }).out).field ("component-cid");
    ASSERT_EQ (cid.size(), 32u);

    for (const auto& preset : presetIndex())
    {
        SCOPED_TRACE (preset.name);
        const auto data = testsupport::readFile (dir.file ("presets/" + preset.name + ".vstpreset"));
        ASSERT_GT (data.size(), 48u);
        EXPECT_EQ (data.substr (0, 4), "VST3");
        EXPECT_EQ (readInt32 (data, 4), 1);
        EXPECT_EQ (data.substr (8, 32), cid);
        const auto list = (size_t) readInt64 (data, 40);
        ASSERT_LE (list + 8 + 20, data.size());
        EXPECT_EQ (data.substr (list, 4), "List");
        ASSERT_GE (readInt32 (data, list + 4), 1);
        EXPECT_EQ (data.substr (list + 8, 4), "Comp");
        const auto at = (size_t) readInt64 (data, list + 12);
        const auto size = (size_t) readInt64 (data, list + 20);
        ASSERT_LE (at + size, list);
        const auto state = data.substr (at, size);
        EXPECT_EQ (state.substr (0, 4), "VC2!");
        EXPECT_EQ (paramValues (state), preset.values);
    }
}
