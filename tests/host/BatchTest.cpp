// quibjov-render with several inputs or a folder and --out-dir: each output is
// the file a single render gives, a failing file leaves the others to finish,
// and the summary counts what was done.

#include <gtest/gtest.h>

#include "host/RenderTool.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>

using namespace hosttest;
namespace fs = std::filesystem;

namespace
{
// A tone on one or two channels, the second at half the level.
testsupport::Wav tone (int channels, double seconds, int rate, double freq)
{
    if (channels == 1)
        return testsupport::sines (rate, seconds, { { freq, 0.3 } });
    return testsupport::sines (rate, seconds, { { freq, 0.3 }, { freq, 0.15 } });
}

// Counts entries whose names begin with ".quibjov-", the prefix these tests treat as an unfinished
// output. rfind at position 0 matches only a prefix.
int temporariesIn (const fs::path& dir)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator (dir))
        count += entry.path().filename().string().rfind (".quibjov-", 0) == 0 ? 1 : 0;
    return count;
}
} // namespace

// Renders a folder plus a loose file into --out-dir, in two formats with two job counts. Each
// input is then rendered alone with the same settings, and the bytes are compared.
TEST (Batch, EachOutputIsWhatASingleRenderWrites)
{
    testsupport::TempDir dir;
    const auto takes = dir.path() / "takes";
    fs::create_directory (takes);
    ASSERT_TRUE (testsupport::writeWav ((takes / "a.wav").string(), tone (1, 1.0, 44100, 228.0)));
    ASSERT_TRUE (testsupport::writeWav ((takes / "b.wav").string(), tone (2, 1.5, 48000, 171.0)));
    // The dot-file, notes.txt and broken.wav probe the folder scan. The counts below expect four
    // files (a, b, broken, c), so the hidden file and the text file are skipped while broken.wav
    // is attempted.
    ASSERT_TRUE (testsupport::writeWav ((takes / ".hidden.wav").string(), tone (1, 0.5, 44100, 300.0)));
    std::ofstream (takes / "notes.txt") << "not audio\n";
    std::ofstream (takes / "broken.wav") << "RIFF but nothing else";
    const auto single = dir.file ("c.wav"); // one more, given on its own
    ASSERT_TRUE (testsupport::writeWav (single, tone (1, 0.5, 96000, 440.0)));

    // These settings are shared by the batch and the reference renders, so any difference in
    // output comes from batching alone.
    const std::vector<std::string> settings { "--set", "key=D",        "--set",   "tune=On",
                                              "--set", "tone=1.2 kHz", "--block", "300" };
    struct Case
    {
        const char* name;
        std::vector<std::string> extra;
        const char* extension;
    };
    // The second case writes --jobs=1 in its joined form, so both spellings of an option with a
    // value are exercised.
    const Case cases[] = {
        { "WAV, 2 jobs", { "--jobs", "2" }, "wav" },
        { "16-bit AIFF, 1 job", { "--format", "aif", "--bits", "16", "--jobs=1" }, "aif" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = dir.path() / "out" / c.extension;
        std::vector<std::string> args { "--in", takes.string(), "--in", single, "--out-dir", out.string() };
        args.insert (args.end(), settings.begin(), settings.end());
        args.insert (args.end(), c.extra.begin(), c.extra.end());
        // Only the parent folder is made here. The per-case folder out/<ext> must be created by
        // the tool, since it is listed afterwards.
        fs::create_directory (dir.path() / "out");
        const auto result = renderWithPlugin (args);

        // The broken file fails; the others are all rendered.
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.err.find ("broken.wav: failed: cannot read audio"), std::string::npos) << result.err;
        EXPECT_NE (result.err.find ("1 of 4 files failed"), std::string::npos) << result.err;
        // 3.0 s is 1.0 + 1.5 + 0.5 from the three good inputs; the broken file adds nothing.
        EXPECT_NE (result.out.find ("4 files: 3 rendered, 1 failed; 3.0 s of audio in"), std::string::npos)
            << result.out;
        // One progress counter per input, the failing one included, goes to stderr.
        for (const char* counter : { "[1/4] ", "[2/4] ", "[3/4] ", "[4/4] " })
            EXPECT_NE (result.err.find (counter), std::string::npos) << counter;

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator (out))
            names.push_back (entry.path().filename().string());
        std::sort (names.begin(), names.end());
        const std::string ext = c.extension;
        // Each output keeps its input's stem with the new extension. The loose c.wav lands beside
        // the folder's files.
        EXPECT_EQ (names, (std::vector<std::string> { "a." + ext, "b." + ext, "c." + ext }));

        for (const auto& [input, name] :
             { std::pair { (takes / "a.wav").string(), "a." + ext },
               std::pair { (takes / "b.wav").string(), "b." + ext }, std::pair { single, "c." + ext } })
        {
            const auto reference = dir.file ("reference." + ext);
            std::vector<std::string> one { "--in", input, "--out", reference };
            one.insert (one.end(), settings.begin(), settings.end());
            // Only --format and --bits, each with the value that follows it, are passed to the
            // single render; --jobs is left out. When either of those two options is found, i + 1
            // is still inside the list, because each is followed by its value.
            for (size_t i = 0; i < c.extra.size(); ++i)
                if (c.extra[i] == "--format" || c.extra[i] == "--bits")
                    one.insert (one.end(), { c.extra[i], c.extra[i + 1] });
            ASSERT_EQ (renderWithPlugin (one).exitCode, 0);
            // The outputs must match byte for byte, so batching may not change any sample or
            // header byte.
            EXPECT_TRUE (testsupport::readFile ((out / name).string()) == testsupport::readFile (reference)) << name;
        }
    }

    // Without the broken file: success, and --quiet leaves out the lines of
    // the files that went well.
    fs::remove (takes / "broken.wav");
    // 2.5 s is a (1.0) plus b (1.5). The hidden file is still skipped and the text file is not
    // counted.
    const auto quiet = renderWithPlugin ({ "--in", takes.string(), "--out-dir", dir.file ("quiet"), "-q" });
    EXPECT_EQ (quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ (quiet.err, "");
    EXPECT_NE (quiet.out.find ("2 files: 2 rendered, 0 failed; 2.5 s of audio"), std::string::npos) << quiet.out;
}

TEST (Batch, RefusesWhatItCannotName)
{
    testsupport::TempDir dir;
    // sub/x.wav shares x.wav's name, which sets up the case where two inputs would write the same
    // output.
    for (const char* name : { "x.wav", "sub/x.wav", "y.wav" })
    {
        fs::create_directories (fs::path (dir.file (name)).parent_path());
        ASSERT_TRUE (testsupport::writeWav (dir.file (name), tone (1, 0.1, 44100, 220.0)));
    }
    fs::create_directory (dir.file ("empty"));
    std::ofstream (dir.file ("file")) << "a file, not a folder";

    const auto x = dir.file ("x.wav"), y = dir.file ("y.wav"), out = dir.file ("out");
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Exit 2 marks argument errors, and exit 1 marks problems with the named paths. In every case
    // the output folder must stay absent.
    const Case cases[] = {
        { "two inputs, no folder", { "--in", x, "--in", y, "--out", out + ".wav" }, 2, "give --out-dir" },
        { "with --out", { "--in", x, "--out-dir", out, "--out", dir.file ("o.wav") }, 2, "without --info, --out" },
        { "with --pitch-csv", { "--in", x, "--out-dir", out, "--pitch-csv", dir.file ("p.csv") }, 2, "--pitch-csv" },
        { "standard input", { "--in", "-", "--in", x, "--out-dir", out }, 2, "standard input (-) is one file" },
        { "no inputs", { "--out-dir", out }, 2, "needs --in" },
        { "no jobs", { "--in", x, "--out-dir", out, "--jobs", "0" }, 2, "--jobs: must lie between 1" },
        { "same name twice", { "--in", x, "--in", dir.file ("sub/x.wav"), "--out-dir", out }, 2, "would be written" },
        { "empty folder", { "--in", dir.file ("empty"), "--out-dir", out }, 1, "no audio files in" },
        { "folder is a file", { "--in", x, "--out-dir", dir.file ("file") }, 1, "is not a folder" },
        { "folder alone", { "--in", dir.file ("sub"), "--out", out + ".wav" }, 1, "is a folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = renderWithPlugin (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_FALSE (fs::exists (out)) << "nothing written";
    }
}

// A folder of MP3 and Opus takes among every hostile file the fuzzer kept
// (one on which libsndfile loops): each bad file is its own failure, and
// none holds up the others.
TEST (Batch, HostileFilesFailAloneAndQuickly)
{
    testsupport::TempDir dir;
    const auto takes = dir.path() / "takes";
    fs::create_directory (takes);
    ASSERT_TRUE (testsupport::writeWav (dir.file ("take.wav"), tone (2, 1.0, 48000, 228.0)));
    // The WAV is encoded to MP3 and Opus by the system encoders. The two encoded files must come
    // out as take1.wav and take2.wav among the failures.
    ASSERT_EQ (testsupport::run ({ "/usr/bin/lame", "--quiet", dir.file ("take.wav"), (takes / "take1.mp3").string() })
                   .exitCode,
               0);
    ASSERT_EQ (
        testsupport::run ({ "/usr/bin/opusenc", "--quiet", dir.file ("take.wav"), (takes / "take2.opus").string() })
            .exitCode,
        0);
    int hostile = 0;
    // Every kept file from both folders is copied in. The hostile counter lets the summary's total
    // be checked as hostile + 2.
    for (const auto* folder : { QUIBJOV_FUZZ_REGRESSIONS "/audio_file", QUIBJOV_FUZZ_OPEN "/audio_file" })
        for (const auto& entry : fs::directory_iterator (folder))
        {
            fs::copy_file (entry.path(), takes / entry.path().filename());
            ++hostile;
        }

    // An outer timeout sends SIGKILL after 60 s, so a batch that never ends shows up as crashed
    // instead of hanging the test.
    const auto result = testsupport::run ({ "/usr/bin/timeout", "-s", "KILL", "60", kRenderTool, "--plugin", kBundle,
                                            "--in", takes.string(), "--out-dir", dir.file ("out"), "--jobs", "2" });
    EXPECT_FALSE (result.crashed()) << "the batch ends by itself";
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_NE (result.out.find (std::to_string (hostile + 2) + " files: "), std::string::npos) << result.out;
    EXPECT_TRUE (fs::exists (dir.file ("out/take1.wav")));
    EXPECT_TRUE (fs::exists (dir.file ("out/take2.wav")));
    // stderr names no signal, so no file is reported as having ended by one.
    EXPECT_EQ (result.err.find ("signal"), std::string::npos) << result.err;
}

TEST (Batch, TerminationStopsEveryChild)
{
    testsupport::TempDir dir;
    const auto takes = dir.path() / "takes", out = dir.path() / "out";
    fs::create_directories (takes);
    for (const char* name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        ASSERT_TRUE (testsupport::writeWav ((takes / name).string(), tone (1, 60.0, 48000, 228.0)));

    // The killer thread is started inside the callback that run passes the child's pid to, and it
    // is joined after run returns.
    std::thread killer;
    const auto result =
        testsupport::run ({ kRenderTool, "--plugin", kBundle, "--in", takes.string(), "--out-dir", out.string(),
                            "--block", "64", "--jobs", "2" },
                          [&] (pid_t pid)
                          {
                              killer = std::thread (
                                  [&, pid]
                                  {
                                      // Wait until the children are writing their outputs.
                                      for (int i = 0; i < 2000 && (! fs::exists (out) || temporariesIn (out) == 0); ++i)
                                          std::this_thread::sleep_for (std::chrono::milliseconds (5));
                                      // SIGTERM goes out once at least one temporary output
                                      // exists, or after about 10 s (2000 × 5 ms) at most.
                                      kill (pid, SIGTERM);
                                  });
                          });
    killer.join();
    // 143 is 128 + 15, the usual exit status for a process ended by SIGTERM.
    EXPECT_EQ (result.exitCode, 143) << result.err;
    // The 60-s inputs rendered in 64-sample blocks keep the children busy, so the signal lands
    // mid-render. Afterwards neither temporaries nor finished files may remain.
    EXPECT_EQ (temporariesIn (out), 0);
    EXPECT_TRUE (fs::is_empty (out)) << "no child went on to finish its file";
}

// A child stuck on an input that never comes (a FIFO nobody writes to) ends
// with the batch: the batch's own stop reaches it, and its watchdog ends it.
TEST (Batch, AStuckChildEndsWithTheBatch)
{
    testsupport::TempDir dir;
    const auto takes = dir.path() / "takes", out = dir.path() / "out";
    fs::create_directories (takes);
    ASSERT_TRUE (testsupport::writeWav ((takes / "a.wav").string(), tone (1, 60.0, 48000, 228.0)));
    // b.wav is a FIFO that nothing writes to, so the child given it blocks when it tries to read.
    ASSERT_EQ (mkfifo ((takes / "b.wav").c_str(), 0600), 0);

    std::thread killer;
    std::chrono::steady_clock::time_point sent;
    const auto result =
        testsupport::run ({ kRenderTool, "--plugin", kBundle, "--in", (takes / "a.wav").string(), "--in",
                            (takes / "b.wav").string(), "--out-dir", out.string(), "--block", "64", "--jobs", "2" },
                          [&] (pid_t pid)
                          {
                              killer = std::thread (
                                  [&, pid]
                                  {
                                      for (int i = 0; i < 2000 && (! fs::exists (out) || temporariesIn (out) == 0); ++i)
                                          std::this_thread::sleep_for (std::chrono::milliseconds (5));
                                      // sent records when SIGTERM went out. It is read only after
                                      // join(), and the batch must end within 6 s of it.
                                      sent = std::chrono::steady_clock::now();
                                      kill (pid, SIGTERM);
                                  });
                          });
    killer.join();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ (result.exitCode, 143) << result.err;
    EXPECT_LT (seconds, 6.0);
    EXPECT_EQ (temporariesIn (out), 0);
    EXPECT_TRUE (fs::is_empty (out));
    // No child is left behind, still waiting on the FIFO.
    for (const auto& entry : fs::directory_iterator ("/proc"))
    {
        // Each process's command line is read from /proc. Any process whose arguments still
        // contain the FIFO path is a child left waiting.
        std::ifstream cmdline (entry.path() / "cmdline", std::ios::binary);
        const std::string text { std::istreambuf_iterator<char> (cmdline), {} };
        EXPECT_EQ (text.find ((takes / "b.wav").string()), std::string::npos) << entry.path();
    }
}
