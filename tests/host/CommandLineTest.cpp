// quibjov-render's command line: --option=value, whole numbers where only
// those make sense, --version, --quiet, and --info on its own.

#include <gtest/gtest.h>

#include "host/RenderTool.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace hosttest;

namespace
{
// Every long option a text names ("--name"; in troff, "\\-\\-name").
std::set<std::string> optionsIn (std::string text)
{
    // A troff page writes a literal hyphen as a backslash and a hyphen. Turning each pair back
    // into "-" lets the manual page's "\-\-block" match the help text's "--block".
    text = std::regex_replace (text, std::regex (R"(\\-)"), "-");
    std::set<std::string> options;
    // The name must start with a letter and end with a letter or digit. So "--block=64" yields
    // "--block", a bare "--" yields nothing, and the set keeps each name once however often it
    // appears.
    const std::regex option (R"(--[a-z][a-z0-9-]*[a-z0-9])");
    for (auto it = std::sregex_iterator (text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        options.insert (it->str());
    options.erase ("--option"); // the placeholder of "--option VALUE or --option=VALUE"
    return options;
}

// 4410 samples of a 220 Hz sine at amplitude 0.3. With the 44100 in the phase step, that is a
// tenth of a second, long enough to render yet quick.
testsupport::Wav shortTone()
{
    testsupport::Wav wav;
    for (int i = 0; i < 4410; ++i)
        wav.samples.push_back ((float) (0.3 * std::sin (2.0 * M_PI * 220.0 * i / 44100.0)));
    return wav;
}
} // namespace

// Each case is a command-line mistake: a fractional, exponent, negative, malformed or empty
// number, --info mixed with a render or save, an unknown option, a stray argument, a value-less
// --out, or --suggest-key alone or beside a render. All must be caught as usage errors before any
// work is done.
TEST (CommandLine, MistakesAreUsageErrors)
{
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), shortTone()));
    const auto in = dir.file ("in.wav"), out = dir.file ("out.wav");
    const std::vector<std::vector<std::string>> cases = {
        { "--in", in, "--out", out, "--block=64.5" },
        { "--in", in, "--out", out, "--block", "1e2" },
        { "--in", in, "--out", out, "--block", "-5" },
        { "--in", in, "--out", out, "--tail", "1x" },
        { "--in", in, "--out", out, "--tail=" },
        { "--info", "--in", in, "--out", out },
        { "--info", "--save-state", dir.file ("s.state") },
        { "--in=" + in, "--out=" + out, "--nonsense=1" },
        { "--in", in, "--out", out, "stray" },
        { "--in", in, "--out" },
        { "--info", "--set", "key=auto" },
        { "--suggest-key", "--in", in, "--out", out },
        { "--suggest-key" },
    };
    for (const auto& args : cases)
    {
        const auto result = renderWithPlugin (args);
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        // Exit status 2 marks a usage error. It is kept apart from status 1, which VersionAndQuiet
        // expects for a run that starts but fails, such as a missing input.
        EXPECT_EQ (result.exitCode, 2) << line << "\n" << result.err;
        EXPECT_NE (result.err.find ("see --help"), std::string::npos) << line;
    }
    // Checked once after the loop: no case may have written the output or the state file before
    // rejecting its arguments.
    EXPECT_FALSE (std::filesystem::exists (out));
    EXPECT_FALSE (std::filesystem::exists (dir.file ("s.state")));
}

TEST (CommandLine, OptionEqualsValue)
{
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), shortTone()));
    // Only the first "=" splits option from value, so "--set=key=D" passes "key=D" to --set just
    // as the spaced form does.
    const auto info = render ({ "--plugin=" + kBundle, "--info", "--set=key=D", "--set", "scale=Blues" });
    ASSERT_EQ (info.exitCode, 0) << info.err;
    const auto parsed = parseInfo (info.out);
    ASSERT_NE (parsed.parameter ("key"), nullptr);
    EXPECT_EQ (parsed.parameter ("key")->currentText, "D");
    EXPECT_EQ (parsed.parameter ("scale")->currentText, "Blues");

    const auto rendered =
        renderWithPlugin ({ "--in=" + dir.file ("in.wav"), "--out=" + dir.file ("out.wav"), "--block=100" });
    EXPECT_EQ (rendered.exitCode, 0) << rendered.err;
    EXPECT_TRUE (std::filesystem::exists (dir.file ("out.wav")));
}

TEST (CommandLine, VersionAndQuiet)
{
    const auto version = render ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.out, "quibjov-render 1.0.0\n");

    // A file that holds less than its header says draws a warning, which
    // --quiet leaves out; the render is the same.
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), shortTone()));
    // The header still states the original data size, but 400 bytes are gone from the end.
    std::filesystem::resize_file (dir.file ("in.wav"), std::filesystem::file_size (dir.file ("in.wav")) - 400);
    const auto loud = renderWithPlugin ({ "--in", dir.file ("in.wav"), "--out", dir.file ("a.wav") });
    const auto quiet = renderWithPlugin ({ "--in", dir.file ("in.wav"), "--out", dir.file ("b.wav"), "--quiet" });
    EXPECT_EQ (loud.exitCode, 0);
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_NE (loud.err.find ("warning"), std::string::npos);
    // The quiet stream must be wholly empty, not merely free of the word "warning".
    EXPECT_EQ (quiet.err, "");
    const auto a = testsupport::readWav (dir.file ("a.wav")), b = testsupport::readWav (dir.file ("b.wav"));
    ASSERT_TRUE (a && b);
    // Identical samples show that --quiet changes only what is reported, not the render.
    EXPECT_EQ (a->samples, b->samples);

    // Errors still show.
    const auto missing = renderWithPlugin ({ "--in", dir.file ("none.wav"), "--out", dir.file ("c.wav"), "-q" });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_NE (missing.err.find ("not found"), std::string::npos);
}

TEST (CommandLine, SetReadsTheWholeValueInTheParametersUnits)
{
    // A number, optionally with the parameter's unit or a prefixed one; out of
    // range is clamped with a warning naming the range; anything else is an
    // error naming the unit and range.
    struct Case
    {
        std::string setting, shown;
        bool warns;
    };
    // Worked clamps: "20 kHz" reads as 20000, above tone's 12000 Hz top, so it shows 12000 Hz and
    // warns. "-30 dB" is below output's -24 dB floor. A bare "2500" or "50" takes the parameter's
    // own unit, and "key=d" matches the choice "D".
    const Case cases[] = {
        { "tone=2.5 kHz", "2500 Hz", false },  { "tone=2500", "2500 Hz", false },
        { "tone=20 kHz", "12000 Hz", true },   { "glide=0.1 s", "100 ms", false },
        { "glide=50ms", "50 ms", false },      { "detune=10 cents", "10.0 ct", false },
        { "output=-30 dB", "-24.0 dB", true }, { "synth=50%", "50 %", false },
        { "synth=50", "50 %", false },         { "synth=150%", "100 %", true },
        { "reso=2 Q", "2.00 Q", false },       { "key=d", "D", false },
    };
    for (const auto& c : cases)
    {
        const auto result = renderWithPlugin ({ "--info", "--set", c.setting });
        ASSERT_EQ (result.exitCode, 0) << c.setting << ": " << result.err;
        // The parameter id is the text before the first "=", e.g. "tone" from "tone=2.5 kHz".
        const auto id = c.setting.substr (0, c.setting.find ('='));
        EXPECT_EQ (parseInfo (result.out).parameter (id)->currentText, c.shown) << c.setting;
        // The warning must appear exactly when expected, so an in-range value that warns fails
        // too.
        EXPECT_EQ (result.err.find ("warning") != std::string::npos, c.warns) << c.setting << ": " << result.err;
        if (c.warns)
        {
            EXPECT_NE (result.err.find ("outside"), std::string::npos) << result.err;
        }
    }

    // These values are unreadable rather than misused options, so they exit 1, not the usage
    // status 2.
    for (const std::string bad :
         { "tone=2.5 kiloHz", "tone=abc", "glide=20 Hz", "output=-3 dBFS", "synth=50 %%", "key=H", "tune=maybe" })
    {
        const auto result = renderWithPlugin ({ "--info", "--set", bad });
        EXPECT_EQ (result.exitCode, 1) << bad;
        EXPECT_FALSE (result.err.empty()) << bad;
    }
    const auto named = renderWithPlugin ({ "--info", "--set", "tone=20 kiloHz" });
    // The error names the range in the same form --info prints in its "takes" column.
    EXPECT_NE (named.err.find ("200 … 12000 Hz"), std::string::npos) << named.err;
}

TEST (CommandLine, InfoSaysWhatEachParameterTakes)
{
    const auto result = renderWithPlugin ({ "--info" });
    ASSERT_EQ (result.exitCode, 0);
    std::map<std::string, std::string> takes;
    std::istringstream lines (result.out);
    for (std::string line; std::getline (lines, line);)
    {
        const auto cells = splitTabs (line);
        // Only "param" rows with at least eight tab-separated cells and a non-empty eighth cell
        // count. The id is the third cell, and a repeated id keeps its last entry.
        if (cells.size() >= 8 && cells[0] == "param" && ! cells[7].empty())
            takes[cells[2]] = cells[7];
    }
    EXPECT_EQ (takes.size(), 27u) << "every parameter of the table; the host's bypass has no entry";
    EXPECT_EQ (takes["tone"], "range 200 … 12000 Hz, step 1 Hz");
    EXPECT_EQ (takes["synth"], "range 0 … 100 %, step 0.1 %");
    EXPECT_EQ (takes["output"], "range -24 … 12 dB, step 0.1 dB");
    EXPECT_EQ (takes["key"], "choices C|C#|D|D#|E|F|F#|G|G#|A|A#|B");
    EXPECT_EQ (takes["tune"], "choices Off|On");
}

TEST (CommandLine, ManualPageAndCompletionHaveTheHelpsOptions)
{
    // The manual page and the bash completion that the package installs
    // name every option --help names, and no other.
    const auto help = render ({ "--help" });
    ASSERT_EQ (help.exitCode, 0);
    const auto options = optionsIn (help.out);
    // Requiring more than 25 names keeps an empty or misparsed help text from passing both
    // comparisons vacuously.
    ASSERT_GT (options.size(), 25u) << help.out;
    for (const char* file : { "man/quibjov-render.1", "bash-completion/quibjov-render" })
    {
        SCOPED_TRACE (file);
        const auto text = testsupport::readFile (std::string (QUIBJOV_PACKAGING_DIR) + "/" + file);
        ASSERT_FALSE (text.empty());
        // Set equality fails both for an option the file lacks and for one --help no longer names.
        EXPECT_EQ (optionsIn (text), options);
    }
}
