#include "render/Batch.h"

#include "render/AudioInput.h"
#include "render/Interruption.h"
#include "render/OutputFile.h"
#include "render/StateFiles.h"
#include "render/SuggestKey.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <sndfile.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quibrender
{
namespace
{
// The audio files directly in `folder`, by name, hidden ones left out.
juce::Array<juce::File> audioFilesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::noCycles);
    files.removeIf (
        [] (const juce::File& file)
        {
            return file.getFileName().startsWithChar ('.')
                   || ! audioFileExtensions().contains (file.getFileExtension().substring (1).toLowerCase());
        });
    files.sort();
    return files;
}

// What one child run gave: its exit status, the signal that ended it (0 when
// it exited) and everything it wrote.
struct ChildResult
{
    int exitCode = 1;
    int signal = 0;
    std::string output;
};

// The children running now, so that an interruption can pass on to them.
class RunningChildren
{
public:
    void add (pid_t pid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        pids.insert (pid);
        if (stopping)
            ::kill (pid, SIGTERM);
    }

    void remove (pid_t pid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        pids.erase (pid);
        gone.notify_all();
    }

    // Asks every child to stop.
    void stopAll()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        for (const auto pid : pids)
            ::kill (pid, SIGTERM);
    }

    // Tells every child again, which ends it at once, and gives them a moment
    // to go before this process ends.
    void endAll()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (const auto pid : pids)
            ::kill (pid, SIGTERM);
        gone.wait_for (lock, std::chrono::seconds (1), [this] { return pids.empty(); });
    }

    bool isStopping()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return stopping;
    }

private:
    std::mutex mutex;
    std::condition_variable gone;
    std::set<pid_t> pids;
    bool stopping = false;
};

// Runs `args` (argv[0] first, no shell) with standard input from /dev/null
// and standard output and error captured together, and waits for it.
ChildResult runChild (const juce::StringArray& args, RunningChildren& running)
{
    ChildResult result;
    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0) // close-on-exec: no other child inherits this pipe
    {
        result.output = "cannot create a pipe";
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);

    std::vector<std::string> strings;
    for (const auto& arg : args)
        strings.push_back (arg.toStdString());
    std::vector<char*> argv;
    argv.reserve (strings.size() + 1);
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    const int spawnError = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    if (spawnError != 0)
    {
        ::close (pipeEnds[0]);
        result.output = "cannot start " + strings[0] + ": " + std::strerror (spawnError);
        return result;
    }
    running.add (pid);

    char buffer[4096];
    for (ssize_t got; (got = ::read (pipeEnds[0], buffer, sizeof (buffer))) != 0;)
        if (got > 0)
            result.output.append (buffer, (size_t) got);
        else if (errno != EINTR)
            break;
    ::close (pipeEnds[0]);

    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    running.remove (pid);
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return result;
}

// The lines a child wrote, without the tool's name before each.
juce::StringArray childLines (const std::string& output)
{
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (output.data(), (int) output.size()));
    lines.removeEmptyStrings();
    for (auto& line : lines)
        if (line.startsWith (juce::String (kToolName) + ": "))
            line = line.fromFirstOccurrenceOf (": ", false, false);
    return lines;
}

// The line on stderr for a finished file, with what its child said besides:
// its warnings, and the error that made it fail.
void reportFile (const juce::String& counter, const BatchFile& file, const ChildResult& result, double seconds)
{
    auto lines = childLines (result.output);
    if (result.exitCode == 0)
    {
        if (! quietMode())
            std::cerr << counter << file.input.getFileName() << " -> " << file.output.getFullPathName() << " ("
                      << juce::String (seconds, 1) << " s of audio)\n";
    }
    else
    {
        juce::String reason = "exit status " + juce::String (result.exitCode);
        if (result.signal != 0)
            reason = "ended by signal " + juce::String (result.signal) + " ("
                     + juce::String (::strsignal (result.signal)) + ")";
        else if (! lines.isEmpty())
        {
            reason = lines[lines.size() - 1];
            lines.remove (lines.size() - 1);
        }
        std::cerr << counter << file.input.getFileName() << ": failed: " << reason << "\n";
    }
    if (! quietMode())
        for (const auto& line : lines)
            std::cerr << "    " << line << "\n";
    std::cerr << std::flush;
}

// The plug-in's state as the run has set it, in a temporary file for the children.
Outcome writeStateForChildren (juce::AudioPluginInstance& plugin, std::unique_ptr<juce::TemporaryFile>& state)
{
    const auto file = createSpoolFile (".state");
    if (file == juce::File())
        return toolError ("cannot create a temporary file for the plug-in's state");
    state = std::make_unique<juce::TemporaryFile> (file, file);
    return saveState (plugin, file.getFullPathName());
}

// The seconds of input audio a finished render holds: its output's length,
// which this tool wrote and states exactly, less the tail.
double secondsRendered (const juce::File& output, double tailSeconds)
{
    SF_INFO info = {};
    auto* file = sf_open (output.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (file == nullptr)
        return 0.0;
    sf_close (file);
    if (info.samplerate <= 0)
        return 0.0;
    return std::max (0.0, (double) info.frames / info.samplerate - tailSeconds);
}
} // namespace

Outcome collectBatch (const Options& options, std::vector<BatchFile>& files)
{
    const auto outputDir = fileFromArgument (options.outputDir);
    const auto extension = extensionFor (options.outputFormat, options.formatText);
    std::map<juce::String, juce::File> outputsTaken;

    for (const auto& path : options.inputPaths)
    {
        const auto given = fileFromArgument (path);
        juce::Array<juce::File> inputs;
        if (given.isDirectory())
        {
            inputs = audioFilesIn (given);
            if (inputs.isEmpty())
                return toolError ("no audio files in " + given.getFullPathName());
        }
        else
            inputs.add (given); // a missing or unreadable file fails on its own

        for (const auto& input : inputs)
        {
            const auto output = outputDir.getChildFile (input.getFileNameWithoutExtension() + "." + extension);
            const auto [taken, isNew] = outputsTaken.emplace (output.getFullPathName(), input);
            if (! isNew)
                return usageError ("both " + taken->second.getFullPathName() + " and " + input.getFullPathName()
                                   + " would be written to " + output.getFullPathName());
            files.push_back ({ input, output });
        }
    }

    if (outputDir.exists() && ! outputDir.isDirectory())
        return toolError ("--out-dir " + outputDir.getFullPathName() + " is not a folder");
    if (! outputDir.isDirectory() && ! outputDir.createDirectory())
        return toolError ("cannot create the folder " + outputDir.getFullPathName());
    return {};
}

Outcome renderBatch (juce::AudioPluginInstance& plugin, const Options& options, const std::vector<BatchFile>& files)
{
    std::unique_ptr<juce::TemporaryFile> state;
    if (auto failure = writeStateForChildren (plugin, state))
        return failure;

    // Every child renders with the same plug-in, state and output format.
    juce::StringArray common { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                               "--plugin",
                               fileFromArgument (options.pluginPath).getFullPathName(),
                               "--load-state",
                               state->getFile().getFullPathName(),
                               "--block",
                               juce::String (options.blockSize),
                               "--tail",
                               juce::String (options.tailSeconds, 9),
                               "--format",
                               options.formatText.isNotEmpty() ? options.formatText : juce::String ("wav") };
    if (options.bitsText.isNotEmpty())
        common.addArray ({ "--bits", options.bitsText });
    if (options.qualityText.isNotEmpty())
        common.addArray ({ "--quality", options.qualityText });
    if (options.downmix)
        common.add ("--downmix");
    for (const auto& id : autoSettingsOf (options)) // each file its own suggestion
        common.addArray ({ "--set", id + "=auto" });

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto total = (int) files.size();
    std::atomic<int> next { 0 };
    std::mutex reportLock;
    std::condition_variable allDone;
    int finished = 0, failed = 0;
    double audioSeconds = 0.0;
    RunningChildren running;
    // Should this process be ended before its children have stopped, they
    // are ended too, each removing its own temporary files.
    setForcedStopAction ([&running] { running.endAll(); });

    auto work = [&]
    {
        for (int index; ! running.isStopping() && (index = next++) < total;)
        {
            const auto& file = files[(size_t) index];
            auto args = common;
            args.addArray ({ "--in", file.input.getFullPathName(), "--out", file.output.getFullPathName() });
            const auto result = runChild (args, running);
            const auto ok = result.exitCode == 0;
            const auto seconds = ok ? secondsRendered (file.output, options.tailSeconds) : 0.0;

            const std::lock_guard<std::mutex> lock (reportLock);
            ++finished;
            failed += ok ? 0 : 1;
            audioSeconds += seconds;
            if (! checkInterrupted()) // an interrupted run reports that alone
                reportFile ("[" + juce::String (finished) + "/" + juce::String (total) + "] ", file, result, seconds);
            allDone.notify_all();
        }
    };

    const auto jobs = std::min (total, options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    std::vector<std::thread> workers;
    workers.reserve ((size_t) jobs);
    for (int i = 0; i < jobs; ++i)
        workers.emplace_back (work);

    // Waits, passing an interruption on to the children.
    {
        std::unique_lock<std::mutex> lock (reportLock);
        while (finished < total && ! running.isStopping())
            if (! allDone.wait_for (lock, std::chrono::milliseconds (50), [&] { return finished >= total; })
                && checkInterrupted())
                running.stopAll();
    }
    for (auto& worker : workers)
        worker.join();
    setForcedStopAction ({});

    if (auto failure = checkInterrupted())
        return failure;

    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::cout << total << (total == 1 ? " file: " : " files: ") << (total - failed) << " rendered, " << failed
              << " failed; " << juce::String (audioSeconds, 1) << " s of audio in " << juce::String (elapsed, 1)
              << " s (" << juce::String (audioSeconds / std::max (elapsed, 1.0e-3), 1) << "x real time)" << std::endl;

    if (failed > 0)
        return toolError (juce::String (failed) + " of " + juce::String (total) + " files failed");
    return {};
}
} // namespace quibrender
