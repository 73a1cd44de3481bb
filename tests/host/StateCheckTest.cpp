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

    // The plug-in's own block inside, with an attribute given twice: the
    // plug-in refuses such a document and keeps its values.
    auto file = testsupport::readFile (dir.file ("good.state"));
    const auto open = file.find ("<IComponent>") + 12, close = file.find ("</IComponent>");
    ASSERT_LT (open, close);
    auto part = decode (file.substr (open, close - open));
    const auto inner = part.find ("VC2!");
    const auto glide = part.find ("id=\"glide\" value=\"");
    ASSERT_NE (inner, std::string::npos);
    ASSERT_NE (glide, std::string::npos);
    const std::string twice = " value=\"7.0\"";
    part.insert (part.find ('"', glide + 18) + 1, twice);
    std::uint32_t innerSize = 0;
    for (int i = 0; i < 4; ++i)
        innerSize |= (std::uint32_t) (unsigned char) part[inner + 4 + (size_t) i] << (8 * i);
    setSize (part, inner, innerSize + (std::uint32_t) twice.size());

    file = file.substr (0, open) + encode (part) + file.substr (close);
    setSize (file, 0, (std::uint32_t) (file.size() - 9));
    std::ofstream (dir.file ("refused.state"), std::ios::binary) << file;

    const auto refused = renderWithPlugin ({ "--load-state", dir.file ("refused.state"), "--info" });
    ASSERT_EQ (refused.exitCode, 0) << refused.err;
    EXPECT_NE (refused.err.find ("did not take the state"), std::string::npos) << refused.err;
    EXPECT_NE (refused.err.find ("glide: the file holds 120"), std::string::npos) << refused.err;
    EXPECT_EQ (parseInfo (refused.out).parameter ("glide")->currentText, "60 ms");

    const auto quiet = renderWithPlugin ({ "--load-state", dir.file ("refused.state"), "--info", "--quiet" });
    EXPECT_EQ (quiet.err, "");
}
