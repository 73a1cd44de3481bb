// quibjov-render with "-": audio in any format from standard input and WAV to
// standard output, the same bytes a file render gives, and refusals of what a
// pipe cannot take.

#include <gtest/gtest.h>

#include "host/RenderTool.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace hosttest;

namespace
{
std::string quoted (const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return result + "'";
}

// Runs `sh -c` on "TMPDIR=<tmp> quibjov-render --plugin BUNDLE <args> <redirections>".
testsupport::RunResult renderInShell (const std::string& tmp, const std::vector<std::string>& args,
                                      const std::string& redirections)
{
    std::string command = "TMPDIR=" + quoted (tmp) + " " + quoted (kRenderTool) + " --plugin " + quoted (kBundle);
    for (const auto& arg : args)
        command += " " + quoted (arg);
    return testsupport::run ({ "/bin/sh", "-c", command + " " + redirections });
}

bool isEmptyDirectory (const std::string& path)
{
    return std::filesystem::is_directory (path) && std::filesystem::is_empty (path);
}

struct StreamDir
{
    testsupport::TempDir dir;
    std::string tmp = dir.file ("tmp");

    StreamDir()
    {
        std::filesystem::create_directory (tmp);
        testsupport::writeWav (dir.file ("in.wav"),
                               testsupport::sines (48000, 1.0, { { 228.0, 0.3 }, { 171.0, 0.2 } }));
    }
};
} // namespace

TEST (StandardStreams, PipesCarryTheBytesAFileRenderWrites)
{
    StreamDir s;
    const auto in = s.dir.file ("in.wav");
    const auto ref = s.dir.file ("ref.wav");
    const auto ref16 = s.dir.file ("ref16.wav");
    ASSERT_EQ (renderWithPlugin ({ "--in", in, "--out", ref }).exitCode, 0);
    ASSERT_EQ (renderWithPlugin ({ "--in", in, "--out", ref16, "--bits", "16" }).exitCode, 0);

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::string redirections, written, expected;
    };
    const Case cases[] = {
        { "stdin to stdout", { "--in", "-", "--out", "-" }, "< " + quoted (in), "", ref },
        { "stdin to a file", { "--in", "-", "--out", s.dir.file ("a.wav") }, "< " + quoted (in), "a.wav", ref },
        { "file to stdout", { "--in", in, "--out", "-" }, "", "", ref },
        { "16-bit to stdout", { "--in", in, "--out", "-", "--bits", "16" }, "", "", ref16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = renderInShell (s.tmp, c.args, c.redirections);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto bytes = c.written.empty() ? result.out : testsupport::readFile (s.dir.file (c.written));
        EXPECT_EQ (bytes.size(), testsupport::readFile (c.expected).size());
        EXPECT_TRUE (bytes == testsupport::readFile (c.expected));
        EXPECT_TRUE (isEmptyDirectory (s.tmp)) << "the spooled copy is removed";
    }

    // Any format comes through standard input as it comes from a file.
    const auto flac = s.dir.file ("in.flac"), mp3 = s.dir.file ("in.mp3");
    ASSERT_EQ (testsupport::run ({ "/usr/bin/sox", in, "-b", "16", flac }).exitCode, 0);
    ASSERT_EQ (testsupport::run ({ "/usr/bin/sox", flac, flac + ".wav" }).exitCode, 0);
    ASSERT_EQ (testsupport::run ({ "/usr/bin/lame", "--quiet", "-b", "128", flac + ".wav", mp3 }).exitCode, 0);
    for (const auto& encoded : { flac, mp3 })
    {
        SCOPED_TRACE (encoded);
        const auto fromFile = s.dir.file ("from-file.wav");
        ASSERT_EQ (renderWithPlugin ({ "--in", encoded, "--out", fromFile }).exitCode, 0);
        const auto piped = renderInShell (s.tmp, { "--in", "-", "--out", "-" }, "< " + quoted (encoded));
        ASSERT_EQ (piped.exitCode, 0) << piped.err;
        EXPECT_TRUE (piped.out == testsupport::readFile (fromFile));
        EXPECT_TRUE (isEmptyDirectory (s.tmp)) << "the spooled copy is removed";
    }

    const auto demo = render ({ "--generate-demo", "-" });
    ASSERT_EQ (render ({ "--generate-demo", s.dir.file ("demo.wav") }).exitCode, 0);
    EXPECT_EQ (demo.exitCode, 0);
    EXPECT_TRUE (demo.out == testsupport::readFile (s.dir.file ("demo.wav")));
}

TEST (StandardStreams, RefusesWhatAPipeCannotTake)
{
    StreamDir s;
    const auto in = s.dir.file ("in.wav");
    std::ofstream (s.dir.file ("text.txt")) << "not audio at all\n";

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::string redirections;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        { "FLAC to stdout", { "--in", in, "--out", "-", "--format", "flac" }, "", 2, "WAV only" },
        { "no audio on stdin",
          { "--in", "-", "--out", s.dir.file ("o.wav") },
          "< " + quoted (s.dir.file ("text.txt")),
          1,
          "cannot read audio from standard input: not an audio format" },
        { "a device as stdin", { "--in", "-", "--out", s.dir.file ("o.wav") }, "< /dev/zero", 1, "it is a device" },
        { "two outputs to stdout", { "--in", in, "--out", "-", "--pitch-csv", "-" }, "", 2, "only one output" },
        { "state from stdin",
          { "--load-state", "-", "--info" },
          "",
          2,
          "--load-state: standard input (-) is for --in only" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = renderInShell (s.tmp, c.args, c.redirections);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_TRUE (result.out.empty());
        EXPECT_FALSE (std::filesystem::exists (s.dir.file ("o.wav")));
        EXPECT_TRUE (isEmptyDirectory (s.tmp));
    }

    // A reader that stops early: the write fails cleanly instead of SIGPIPE
    // killing the tool and leaving its spooled output behind.
    const auto closed = renderInShell (s.tmp, { "--in", in, "--out", "-" }, "| head -c 100 > /dev/null");
    EXPECT_NE (closed.err.find ("cannot write to standard output"), std::string::npos) << closed.err;
    EXPECT_TRUE (isEmptyDirectory (s.tmp));
}
