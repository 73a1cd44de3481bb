// A state file whose plug-in part the plug-in refuses draws a warning that
// names a value it did not take.

#include <gtest/gtest.h>

#include "host/RenderTool.h"
#include "support/TempDir.h"

#include <cstdint>
#include <fstream>
#include <iterator>

using namespace hosttest;

namespace
{
const std::string kTable = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// JUCE's "<size>.<characters>" text of a block: six bits per character,
// taken from the bytes least significant bit first.
std::string encode (const std::string& bytes)
{
    std::string text = std::to_string (bytes.size()) + ".";
    const size_t bits = bytes.size() * 8;
    for (size_t start = 0; start < bits; start += 6)
    {
        int value = 0;
        for (int b = 0; b < 6 && start + (size_t) b < bits; ++b)
            value |= (((unsigned char) bytes[(start + (size_t) b) / 8] >> ((start + (size_t) b) % 8)) & 1) << b;
        text += kTable[(size_t) value];
    }
    return text;
}

std::string decode (const std::string& text)
{
    const auto dot = text.find ('.');
    std::string bytes (std::stoul (text.substr (0, dot)), '\0');
    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const auto value = kTable.find (text[i]);
        for (int b = 0; b < 6; ++b)
        {
            const size_t bit = (i - dot - 1) * 6 + (size_t) b;
            if (bit / 8 < bytes.size() && ((value >> b) & 1))
                bytes[bit / 8] = (char) (bytes[bit / 8] | (1 << (bit % 8)));
        }
    }
    return bytes;
}

void setSize (std::string& block, size_t at, std::uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        block[at + 4 + (size_t) i] = (char) ((size >> (8 * i)) & 0xff);
}

} // namespace

TEST (StateCheck, ARefusedStateIsReported)
{
    testsupport::TempDir dir;
    ASSERT_EQ (renderWithPlugin ({ "--set", "glide=120", "--save-state", dir.file ("good.state") }).exitCode, 0);
    const auto good = renderWithPlugin ({ "--load-state", dir.file ("good.state"), "--info" });
    ASSERT_EQ (good.exitCode, 0);
    EXPECT_EQ (good.err, "") << "a state the plug-in takes draws no warning";

    // The plug-in's own block inside, damaged two ways: a root the plug-in
    // refuses, which still lists the values the warning names; and an
    // attribute given twice, which no XML reader takes, so that the tool
    // reports the part as damaged and never hands it over.
    const auto file = testsupport::readFile (dir.file ("good.state"));
    const auto open = file.find ("<IComponent>") + 12, close = file.find ("</IComponent>");
    ASSERT_LT (open, close);
    const auto part = decode (file.substr (open, close - open));
    const auto inner = part.find ("VC2!");
    const auto glide = part.find ("id=\"glide\" value=\"");
    ASSERT_NE (inner, std::string::npos);
    ASSERT_NE (glide, std::string::npos);

    auto withPart = [&] (std::string damaged, const std::string& insertion, size_t at)
    {
        damaged.insert (at, insertion);
        std::uint32_t innerSize = 0;
        for (int i = 0; i < 4; ++i)
            innerSize |= (std::uint32_t) (unsigned char) damaged[inner + 4 + (size_t) i] << (8 * i);
        setSize (damaged, inner, innerSize + (std::uint32_t) insertion.size());
        auto result = file.substr (0, open) + encode (damaged) + file.substr (close);
        setSize (result, 0, (std::uint32_t) (result.size() - 9));
        return result;
    };
    auto renamed = part;
    for (auto at = renamed.find ("QUIBJOV"); at != std::string::npos; at = renamed.find ("QUIBJOV", at))
        renamed.replace (at, 7, "QUIBJOX");

    const struct
    {
        const char* name;
        std::string file, message;
    } cases[] = {
        { "another root", withPart (renamed, "", 0),
          "did not take the state in " + dir.file ("refused.state")
              + ": 1 of its values differ (glide: the file holds 120" },
        { "an attribute twice", withPart (part, " value=\"7.0\"", part.find ('"', glide + 18) + 1),
          "did not take the state in " + dir.file ("refused.state") + ": its part of the file is damaged" },
    };
    for (const auto& c : cases)
    {
        std::ofstream (dir.file ("refused.state"), std::ios::binary) << c.file;
        const auto refused = renderWithPlugin ({ "--load-state", dir.file ("refused.state"), "--info" });
        ASSERT_EQ (refused.exitCode, 0) << c.name << ": " << refused.err;
        EXPECT_NE (refused.err.find (c.message), std::string::npos) << c.name << ": " << refused.err;
        EXPECT_EQ (parseInfo (refused.out).parameter ("glide")->currentText, "60 ms") << c.name;

        const auto quiet = renderWithPlugin ({ "--load-state", dir.file ("refused.state"), "--info", "--quiet" });
        EXPECT_EQ (quiet.err, "") << c.name;
    }
}

// State files written before the tool read them with a parser of its own
// restore the values they were saved with.
TEST (StateCheck, EarlierStateFilesRestore)
{
    const auto info = renderWithPlugin ({ "--info", "--load-state", QUIBJOV_FUZZ_CORPUS "/state_file/changed.state" });
    ASSERT_EQ (info.exitCode, 0) << info.err;
    EXPECT_EQ (info.err, "");
    const auto parsed = parseInfo (info.out);
    const std::pair<const char*, const char*> saved[] = {
        { "tune", "On" },     { "key", "C" },           { "scale", "Custom" },   { "cust1", "On" },
        { "cust4", "On" },    { "glide", "250 ms" },    { "detune", "33.3 ct" }, { "tone", "800 Hz" },
        { "reso", "7.50 Q" }, { "output", "-12.0 dB" }, { "match", "Off" },
    };
    for (const auto& [id, text] : saved)
    {
        ASSERT_NE (parsed.parameter (id), nullptr) << id;
        EXPECT_EQ (parsed.parameter (id)->currentText, text) << id;
    }
}
