// quibjov-render and the bundle against hostile files: damaged state files,
// lying WAV headers, outputs that would destroy something, signals mid-render.

#include "host/RenderTool.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
using hosttest::renderWithPlugin;
using testsupport::Wav;
namespace fs = std::filesystem;

void writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (bytes.data(), (std::streamsize) bytes.size());
}

Wav sine (int channels, double seconds, int rate = 44100)
{
    Wav wav;
    wav.channels = channels;
    wav.sampleRate = rate;
    for (int i = 0; i < (int) std::lround (seconds * rate); ++i)
        for (int c = 0; c < channels; ++c)
            wav.samples.push_back ((float) (0.3 * std::sin (0.0314 * (c + 1) * i)));
    return wav;
}

// JUCE's binary XML envelope: "VC2!", the text's length, the text, a zero.
std::string binaryXml (const std::string& text)
{
    std::string block = "VC2!";
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back ((char) ((text.size() >> shift) & 0xff));
    return block + text + std::string (1, '\0');
}

// JUCE's own "size.base64" text of a memory block (its alphabet and bit order).
std::string juceBase64 (const std::string& data)
{
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    auto bits = [&] (std::size_t start)
    {
        int result = 0;
        for (int b = 0; b < 6; ++b)
        {
            const auto bit = start + (std::size_t) b;
            if (bit / 8 < data.size() && ((unsigned char) data[bit / 8] >> (bit % 8)) & 1)
                result |= 1 << b;
        }
        return result;
    };
    std::string out = std::to_string (data.size()) + ".";
    for (std::size_t i = 0; i < (data.size() * 8 + 5) / 6; ++i)
        out += table[bits (i * 6)];
    return out;
}

// A state file as --save-state writes it, around the given component text.
std::string stateFileWith (const std::string& componentText)
{
    return binaryXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<VST3PluginState><IComponent>" + componentText
                      + "</IComponent></VST3PluginState>\n");
}

std::string currentText (const testsupport::RunResult& info, const std::string& id)
{
    const auto* p = hosttest::parseInfo (info.out).parameter (id);
    return p != nullptr ? p->currentText : "<missing>";
}
} // namespace

TEST (HostileState, StatedSizesThatLieAreRefused)
{
    testsupport::TempDir dir;
    for (const std::string size : { "-5", "1500000000", "12x" })
    {
        writeBytes (dir.file ("lying.state"), stateFileWith (size + ".ABCDEF"));
        const auto result = renderWithPlugin ({ "--info", "--load-state", dir.file ("lying.state") });
        EXPECT_FALSE (result.crashed()) << size;
        EXPECT_EQ (result.exitCode, 1) << size;
        EXPECT_NE (result.err.find ("damaged state file"), std::string::npos) << result.err;
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }

    // A state file that holds more than any state is refused unread.
    writeBytes (dir.file ("huge.state"), stateFileWith (juceBase64 (std::string (3u << 20, 'x'))));
    const auto huge = renderWithPlugin ({ "--info", "--load-state", dir.file ("huge.state") });
    EXPECT_EQ (huge.exitCode, 1);
    EXPECT_NE (huge.err.find ("too large"), std::string::npos) << huge.err;
}

TEST (HostileState, DeeplyNestedPluginChunkChangesNothing)
{
    // The plug-in's own chunk, nested 26,000 levels deep: the plug-in refuses
    // it as malformed, and every value stays as it was.
    testsupport::TempDir dir;
    for (const bool closed : { true, false })
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QUIBJOV>";
        for (int i = 0; i < 26000; ++i)
            xml += "<a>";
        xml += "<PARAM id=\"key\" value=\"2\"/>";
        if (closed)
            for (int i = 0; i < 26000; ++i)
                xml += "</a>";
        xml += "</QUIBJOV>";
        writeBytes (dir.file ("deep.state"), stateFileWith (juceBase64 (binaryXml (xml))));

        const auto result = renderWithPlugin ({ "--info", "--load-state", dir.file ("deep.state") });
        EXPECT_FALSE (result.crashed());
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (currentText (result, "key"), "A");
    }
}

// Text that hung JUCE's XML parser for ever (a quote or "!" inside a tag,
// then a processing instruction between two pieces of text), as the state
// file's own document and as the plug-in's part inside it: the first is not a
// state file, the second a damaged part that is never handed over.
TEST (HostileState, TextThatHungAnXmlParserIsRefusedAtOnce)
{
    testsupport::TempDir dir;
    for (const std::string text : { "t<c\"a<?p?>b", "t<c!a<?p?>b", "t<c'a<?p?>b" })
    {
        const struct
        {
            std::string file;
            int exitCode;
            std::string message;
        } cases[] = {
            { binaryXml ("<VST3PluginState>" + text + "</VST3PluginState>"), 1, "not a state file" },
            { stateFileWith (juceBase64 (binaryXml ("<QUIBJOV>" + text + "</QUIBJOV>"))), 0,
              "its part of the file is damaged" },
        };
        for (const auto& c : cases)
        {
            writeBytes (dir.file ("hostile.state"), c.file);
            const auto result =
                testsupport::run ({ "/usr/bin/timeout", "-s", "KILL", "10", hosttest::kRenderTool, "--plugin",
                                    hosttest::kBundle, "--info", "--load-state", dir.file ("hostile.state") });
            EXPECT_EQ (result.exitCode, c.exitCode) << text << ": " << result.err;
            EXPECT_NE (result.err.find (c.message), std::string::npos) << text << ": " << result.err;
            if (c.exitCode == 0)
            {
                EXPECT_EQ (currentText (result, "key"), "A") << text;
            }
        }
    }
}

TEST (HostileWav, NeverReadsPastTheEndOfTheFile)
{
    testsupport::TempDir dir;
    const auto input = sine (2, 0.5);
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), input));
    auto bytes = testsupport::readFile (dir.file ("in.wav"));
    const std::size_t frames = input.frames();

    // A data chunk that claims 4 GB, and a file cut off in the middle of a frame.
    auto claims = bytes;
    for (int i = 0; i < 4; ++i)
        claims[40 + (std::size_t) i] = (char) (i == 0 ? 0xF0 : 0xFF);
    const auto cut = bytes.substr (0, 44 + (frames / 2) * 8 + 5);

    const std::pair<std::string, std::size_t> cases[] = { { claims, frames }, { cut, frames / 2 } };
    for (const auto& [file, realFrames] : cases)
    {
        writeBytes (dir.file ("bad.wav"), file);
        const auto result = renderWithPlugin ({ "--in", dir.file ("bad.wav"), "--out", dir.file ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_NE (result.err.find ("warning"), std::string::npos);
        EXPECT_NE (result.err.find ("holds " + std::to_string (realFrames)), std::string::npos) << result.err;
        const auto out = testsupport::readWav (dir.file ("out.wav"));
        ASSERT_TRUE (out.has_value());
        EXPECT_EQ (out->frames(), realFrames);
    }
}

TEST (HostileOutput, NeverReplacesTheInputOrAnythingButARegularFile)
{
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), sine (1, 0.2)));
    const auto original = testsupport::readFile (dir.file ("in.wav"));
    fs::create_directory (dir.path() / "sub");
    fs::create_symlink (dir.file ("in.wav"), dir.file ("link.wav"));
    fs::create_hard_link (dir.file ("in.wav"), dir.file ("hard.wav"));
    // Named as audio files, so that only what they are makes them unfit.
    fs::create_directory (dir.path() / "folder.wav");
    ASSERT_EQ (mkfifo (dir.file ("fifo.wav").c_str(), 0644), 0);
    const bool haveDevice = mknod (dir.file ("null.wav").c_str(), S_IFCHR | 0666, makedev (1, 3)) == 0;

    const std::pair<const char*, std::string> outputs[] = {
        { "same path", dir.file ("in.wav") },       { "another spelling", dir.file ("sub/../in.wav") },
        { "symbolic link", dir.file ("link.wav") }, { "hard link", dir.file ("hard.wav") },
        { "directory", dir.file ("folder.wav") },   { "fifo", dir.file ("fifo.wav") },
    };
    for (const auto& [name, out] : outputs)
    {
        const auto result = renderWithPlugin ({ "--in", dir.file ("in.wav"), "--out", out });
        EXPECT_EQ (result.exitCode, 1) << name;
        EXPECT_NE (result.err.find ("refusing"), std::string::npos) << name << ": " << result.err;
    }
    if (haveDevice)
    {
        EXPECT_EQ (renderWithPlugin ({ "--in", dir.file ("in.wav"), "--out", dir.file ("null.wav") }).exitCode, 1);
        EXPECT_TRUE (fs::is_character_file (dir.file ("null.wav")));
    }
    for (const auto& state : { dir.file ("folder.wav"), dir.file ("fifo.wav"), dir.file ("in.wav") })
        EXPECT_EQ (
            renderWithPlugin ({ "--in", dir.file ("in.wav"), "--out", dir.file ("o.wav"), "--save-state", state })
                .exitCode,
            1)
            << state;

    EXPECT_EQ (testsupport::readFile (dir.file ("in.wav")), original);
    EXPECT_TRUE (fs::is_directory (dir.file ("folder.wav")));
    EXPECT_TRUE (fs::is_fifo (dir.file ("fifo.wav")));
    EXPECT_FALSE (fs::exists (dir.file ("o.wav")));
}

TEST (HostileOutput, OverwritingKeepsTheModeAndLongNamesWork)
{
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), sine (1, 0.2)));
    writeBytes (dir.file ("out.wav"), "old");
    ASSERT_EQ (chmod (dir.file ("out.wav").c_str(), 0640), 0);

    ASSERT_EQ (renderWithPlugin ({ "--in", dir.file ("in.wav"), "--out", dir.file ("out.wav") }).exitCode, 0);
    struct stat info = {};
    ASSERT_EQ (stat (dir.file ("out.wav").c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0640u);
    EXPECT_TRUE (testsupport::readWav (dir.file ("out.wav")).has_value());

    const auto longName = dir.file (std::string (250, 'n') + ".wav"); // 254 characters
    const auto result = renderWithPlugin ({ "--in", dir.file ("in.wav"), "--out", longName });
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (fs::exists (longName));
}

TEST (HostileOutput, SignalsMidRenderLeaveNoTemporaryFile)
{
    testsupport::TempDir dir;
    ASSERT_TRUE (testsupport::writeWav (dir.file ("in.wav"), sine (2, 60.0, 48000)));
    auto temporaries = [&]
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator (dir.path()))
            count += entry.path().filename().string().rfind (".quibjov-", 0) == 0 ? 1 : 0;
        return count;
    };

    for (const auto& [signalNumber, exitCode] : { std::pair { SIGINT, 130 }, std::pair { SIGTERM, 143 } })
    {
        std::thread killer;
        const auto result =
            testsupport::run ({ hosttest::kRenderTool, "--plugin", hosttest::kBundle, "--in", dir.file ("in.wav"),
                                "--out", dir.file ("out.wav"), "--block", "64" },
                              [&, signal = signalNumber] (pid_t pid)
                              {
                                  killer = std::thread (
                                      [&, pid, signal]
                                      {
                                          // Wait until the render is writing its temporary file.
                                          for (int i = 0; i < 2000 && temporaries() == 0; ++i)
                                              std::this_thread::sleep_for (std::chrono::milliseconds (5));
                                          kill (pid, signal);
                                      });
                              });
        killer.join();
        EXPECT_EQ (result.exitCode, exitCode) << result.err;
        EXPECT_EQ (temporaries(), 0);
        EXPECT_FALSE (fs::exists (dir.file ("out.wav")));
    }
}

namespace
{
std::string le (std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xff));
    return out;
}

std::string riffChunk (const std::string& tag, const std::string& data)
{
    return tag + le (data.size(), 4) + data + (data.size() % 2 != 0 ? std::string (1, '\0') : "");
}

// A PCM WAV file of the given header fields and chunks, with `frames` frames
// of a quiet ramp; `before` goes between the fmt and data chunks.
std::string pcmWav (std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t frames,
                    const std::string& before = {}, bool withData = true)
{
    const auto frameBytes = channels * ((bits + 7) / 8);
    const auto fmt = le (1, 2) + le (channels, 2) + le (rate, 4) + le ((std::uint64_t) rate * frameBytes, 4)
                     + le (frameBytes, 2) + le (bits, 2);
    std::string data;
    for (std::uint64_t i = 0; i < (std::uint64_t) frames * frameBytes; ++i)
        data.push_back ((char) (i % 7));
    const auto body = "WAVE" + riffChunk ("fmt ", fmt) + before + (withData ? riffChunk ("data", data) : "");
    return "RIFF" + le (body.size(), 4) + body;
}

struct HostileCase
{
    std::string name;
    std::string file; // a path, or the bytes of a file to write
    bool isPath;
    std::vector<std::string> extra;
    int exitCode; // 1: refused; 0: rendered, with `frames` frames
    std::string message; // a part of the one line (refused) or of the warning
    std::size_t frames = 0;
};

std::vector<HostileCase> hostileCases()
{
    std::string emptyChunks;
    for (int i = 0; i < 5000; ++i)
        emptyChunks += riffChunk ("JUNK", "");
    // A chunk whose size runs past the end of the file hides the data after it.
    const auto unreachable = "LIST" + le (0x7FFFFFF0, 4) + "INFO";
    std::string noise (1 << 20, '\0');
    std::uint32_t x = 12345;
    for (auto& c : noise)
        c = (char) ((x = x * 1664525u + 1013904223u) >> 24);

    std::vector<HostileCase> cases = {
        { "zero channels", pcmWav (0, 44100, 16, 100), false, {}, 1, "" },
        { "zero sample rate", pcmWav (1, 0, 16, 100), false, {}, 1, "" },
        { "absurd sample rate", pcmWav (1, 4000000000u, 16, 100), false, {}, 1, "" },
        { "a sample rate too low to render", pcmWav (1, 4000, 16, 100), false, {}, 1, "8000 to 384000 Hz" },
        { "0 bits per sample", pcmWav (1, 44100, 0, 100), false, {}, 1, "" },
        { "7 bits per sample (in bytes)", pcmWav (1, 44100, 7, 100), false, {}, 0, "", 100 },
        { "1,536 channels", pcmWav (1536, 44100, 16, 10), false, {}, 1, "" },
        { "100 channels, mixed down", pcmWav (100, 44100, 16, 10), false, { "--downmix" }, 1, "up to 64" },
        { "three channels without --downmix", pcmWav (3, 44100, 16, 10), false, {}, 1, "--downmix" },
        { "no data chunk", pcmWav (1, 44100, 16, 0, {}, false), false, {}, 1, "" },
        { "an empty data chunk", pcmWav (1, 44100, 16, 0), false, {}, 1, "holds no audio" },
        { "an unreachable data chunk", pcmWav (1, 44100, 16, 100, unreachable), false, {}, 1, "" },
        { "data after 5,000 empty chunks", pcmWav (2, 44100, 16, 1000, emptyChunks), false, {}, 0, "", 1000 },
        // libsndfile stops looking for the data chunk after some thousands.
        { "data after 20,000 empty chunks",
          pcmWav (2, 44100, 16, 1000, emptyChunks + emptyChunks + emptyChunks + emptyChunks),
          false,
          {},
          1,
          "" },
        { "an empty file", "", false, {}, 1, "holds no audio" },
        { "random bytes named .mp3", noise, false, {}, 1, "" },
        { "an MP3 frame header, then random bytes", "\xff\xfb\x90\x00" + noise, false, {}, 1, "damaged" },
        { "/dev/zero", "/dev/zero", true, {}, 1, "not a file" },
        { "/dev/urandom", "/dev/urandom", true, {}, 1, "not a file" },
    };

    // Every input the fuzzer kept, and those libsndfile still fails on: these
    // the tool refuses once the library has overrun its deadline.
    for (const auto* folder : { QUIBJOV_FUZZ_REGRESSIONS "/audio_file", QUIBJOV_FUZZ_OPEN "/audio_file" })
        for (const auto& entry : fs::directory_iterator (folder))
            cases.push_back ({ entry.path().filename().string(), entry.path().string(), true, {}, -1, "" });
    return cases;
}
} // namespace

// Damaged, lying and odd audio files: each run ends within seconds (a library
// call that loops is ended after 3 s) and 1 GiB of address space (what a
// header claims sizes nothing), with exit status 1 and one line naming the
// file, or with the audio the file really holds.
TEST (HostileAudio, EndsInOneLineOrTheRealAudio)
{
    testsupport::TempDir dir;
    for (const auto& c : hostileCases())
    {
        SCOPED_TRACE (c.name);
        auto input = c.file;
        if (! c.isPath)
        {
            input = dir.file (c.name == "random bytes named .mp3" ? "noise.mp3" : "hostile.wav");
            writeBytes (input, c.file);
        }
        const auto out = dir.file ("out.wav");
        fs::remove (out);
        std::string command = "ulimit -v 1048576; exec /usr/bin/timeout -s KILL 20 '" + hosttest::kRenderTool
                              + "' --plugin '" + hosttest::kBundle + "' --in '" + input + "' --out '" + out + "'";
        for (const auto& arg : c.extra)
            command += " " + arg;

        const auto started = std::chrono::steady_clock::now();
        const auto result = testsupport::run ({ "/bin/sh", "-c", command });
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        EXPECT_FALSE (result.crashed()) << result.err;
        EXPECT_LT (seconds, 8.0);
        if (c.exitCode >= 0)
        {
            EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        }
        if (result.exitCode == 0)
        {
            const auto rendered = testsupport::readWav (out);
            ASSERT_TRUE (rendered.has_value());
            EXPECT_GT (rendered->frames(), 0u);
            if (c.frames > 0)
            {
                EXPECT_EQ (rendered->frames(), c.frames);
            }
            continue;
        }
        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE (result.err.find (c.isPath ? c.file : input), std::string::npos) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_EQ (result.err.find ("not a regular file"), std::string::npos) << "a regular file: " << result.err;
        EXPECT_FALSE (fs::exists (out));
    }
}

// A run stuck where it cannot see the stop request (here reading standard
// input that never comes) still ends: 2 s after a signal by itself, or at
// once on a second one, removing its temporary files either way.
TEST (HostileOutput, AStuckRunStillEndsOnASignal)
{
    testsupport::TempDir dir;
    const auto tmp = dir.file ("tmp");
    fs::create_directory (tmp);
    const struct
    {
        int signal;
        bool twice;
        int exitCode;
        double atLeast, below;
    } cases[] = {
        { SIGTERM, false, 143, 1.8, 6.0 },
        { SIGINT, true, 130, 0.0, 1.5 },
    };
    for (const auto& c : cases)
    {
        int silence[2];
        ASSERT_EQ (pipe2 (silence, O_CLOEXEC), 0);
        std::thread killer;
        std::chrono::steady_clock::time_point sent;
        const auto command = "TMPDIR='" + tmp + "' exec '" + hosttest::kRenderTool + "' --plugin '" + hosttest::kBundle
                             + "' --in - --out '" + dir.file ("out.wav") + "'";
        const auto result = testsupport::run (
            { "/bin/sh", "-c", command },
            [&] (pid_t pid)
            {
                killer = std::thread (
                    [&, pid]
                    {
                        // Wait until the tool is copying standard input to its spool file.
                        for (int i = 0; i < 2000 && fs::is_empty (tmp); ++i)
                            std::this_thread::sleep_for (std::chrono::milliseconds (5));
                        std::this_thread::sleep_for (std::chrono::milliseconds (100));
                        sent = std::chrono::steady_clock::now();
                        kill (pid, c.signal);
                        if (c.twice)
                        {
                            std::this_thread::sleep_for (std::chrono::milliseconds (100));
                            kill (pid, c.signal);
                        }
                    });
            },
            silence[0]);
        killer.join();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - sent).count();
        close (silence[0]);
        close (silence[1]);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        EXPECT_GE (seconds, c.atLeast);
        EXPECT_LT (seconds, c.below);
        EXPECT_TRUE (fs::is_empty (tmp)) << "the spool file is removed";
        EXPECT_FALSE (fs::exists (dir.file ("out.wav")));
    }
}
