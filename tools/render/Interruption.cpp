#include "render/Interruption.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace quibrender
{
namespace
{
constexpr int kGraceSeconds = 2;

std::atomic<int> receivedSignal { 0 };

// Shared with the watchdog, which may still run while the process exits:
// never destroyed.
struct ForcedStop
{
    std::mutex mutex;
    std::vector<std::string> temporaryFiles;
    std::function<void()> action;
};

ForcedStop& forcedStop()
{
    static auto* state = new ForcedStop();
    return *state;
}

sigset_t interruptionSignals()
{
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    return signals;
}

// Standard error as it was at the start: codec calls point the real one at
// /dev/null for a moment, and this line must not be lost then.
int stderrCopy = STDERR_FILENO;

[[noreturn]] void endProcess (int firstSignal)
{
    endRun (firstSignal == SIGINT ? "interrupted" : "terminated", 128 + firstSignal);
}

void watch()
{
    const auto signals = interruptionSignals();
    int first = 0;
    while (sigwait (&signals, &first) != 0)
    {
    }
    receivedSignal = first;

    // A second signal, or the grace time running out, ends the process.
    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kGraceSeconds;
    for (;;)
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        auto left = (deadline.tv_sec - now.tv_sec) * 1000000000L + (deadline.tv_nsec - now.tv_nsec);
        if (left <= 0)
            break;
        const timespec wait { left / 1000000000L, left % 1000000000L };
        if (sigtimedwait (&signals, nullptr, &wait) > 0 || errno == EAGAIN)
            break;
    }
    endProcess (first);
}
} // namespace

void endRun (const std::string& message, int exitCode)
{
    auto& state = forcedStop();
    {
        const std::lock_guard<std::mutex> lock (state.mutex);
        if (state.action)
            state.action();
        for (const auto& path : state.temporaryFiles)
            ::unlink (path.c_str()); // gone already when the run finished with it
    }
    const std::string line = std::string (kToolName) + ": " + message + "\n";
    // Written whole, or as much as stderr takes: the process ends next either way.
    for (std::size_t written = 0; written < line.size();)
    {
        const auto n = ::write (stderrCopy, line.data() + written, line.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t> (n);
    }
    ::_exit (exitCode);
}

void installInterruptionHandlers()
{
    const auto signals = interruptionSignals();
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    if (const int copy = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 3); copy >= 0)
        stderrCopy = copy;
    std::thread (watch).detach();

    // A reader that closes standard output early makes the write fail instead
    // of killing the tool, so its temporary files are still removed.
    std::signal (SIGPIPE, SIG_IGN);
}

Outcome checkInterrupted()
{
    const int signalNumber = receivedSignal;
    if (signalNumber == 0)
        return {};
    return Failure { signalNumber == SIGINT ? "interrupted" : "terminated", 128 + signalNumber };
}

void registerTemporaryFile (const juce::File& file)
{
    auto& state = forcedStop();
    const std::lock_guard<std::mutex> lock (state.mutex);
    state.temporaryFiles.push_back (file.getFullPathName().toStdString());
}

void setForcedStopAction (std::function<void()> action)
{
    auto& state = forcedStop();
    const std::lock_guard<std::mutex> lock (state.mutex);
    state.action = std::move (action);
}
} // namespace quibrender
