#include "render/LibraryCall.h"

#include "render/Interruption.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace quibrender
{
namespace
{
// One thread for the process, waiting for the deadline of the call under way.
class Deadline
{
public:
    static Deadline& instance()
    {
        static auto* deadline = new Deadline(); // the thread may outlive static destruction
        return *deadline;
    }

    void arm (double seconds, std::string message)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        until =
            std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (seconds));
        failure = std::move (message);
        armed = true;
        changed.notify_one();
    }

    void disarm()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        armed = false;
    }

private:
    Deadline()
    {
        std::thread ([this] { watch(); }).detach();
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            if (! armed)
                changed.wait (lock);
            else if (changed.wait_until (lock, until) == std::cv_status::timeout && armed
                     && std::chrono::steady_clock::now() >= until)
                endRun (failure, 1);
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::steady_clock::time_point until;
    std::string failure;
    bool armed = false;
};
} // namespace

LibraryCall::LibraryCall()
{
#if ! QUIBJOV_UNGUARDED_LIBRARY_CALLS
    savedStderr = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int sink = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && sink >= 0)
        ::dup2 (sink, STDERR_FILENO);
    if (sink >= 0)
        ::close (sink);
#endif
}

LibraryCall::LibraryCall (double seconds, const juce::String& message)
    : LibraryCall()
{
#if ! QUIBJOV_UNGUARDED_LIBRARY_CALLS
    Deadline::instance().arm (seconds, message.toStdString());
    timed = true;
#else
    juce::ignoreUnused (seconds, message);
#endif
}

LibraryCall::~LibraryCall()
{
    if (timed)
        Deadline::instance().disarm();
    if (savedStderr < 0)
        return;
    ::dup2 (savedStderr, STDERR_FILENO);
    ::close (savedStderr);
}
} // namespace quibrender
