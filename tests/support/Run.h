// Runs a program as a child process and captures its stdout, stderr and exit status.
#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
struct RunResult
{
    int exitCode = -1; // the exit status, or -1 when the process did not exit normally
    int signal = 0; // the terminating signal, 0 when it exited normally
    bool started = false; // false when the program could not be started at all
    std::string out, err;

    bool crashed() const { return signal != 0; }
};

// Runs argv[0] with the given arguments (no shell) and waits for it to finish;
// onStart, if given, is called with the child's process id once it runs;
// stdinFd, if given, becomes the child's standard input.
inline RunResult run (const std::vector<std::string>& argv, const std::function<void (pid_t)>& onStart = {},
                      int stdinFd = -1)
{
    RunResult result;
    int outPipe[2], errPipe[2];
    if (argv.empty() || pipe (outPipe) != 0)
        return result;
    if (pipe (errPipe) != 0)
    {
        close (outPipe[0]);
        close (outPipe[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, stdinFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], STDERR_FILENO);
    for (int fd : { outPipe[0], outPipe[1], errPipe[0], errPipe[1] })
        posix_spawn_file_actions_addclose (&actions, fd);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    pid_t pid = 0;
    const int spawnError = posix_spawn (&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (outPipe[1]);
    close (errPipe[1]);
    if (spawnError == 0 && onStart)
        onStart (pid);

    // Drain both pipes together so that neither can fill up and block the child.
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* sinks[2] = { &result.out, &result.err };
    for (int open = spawnError == 0 ? 2 : 0; open > 0;)
    {
        if (poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const auto n = read (fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append (buffer, (std::size_t) n);
            else if (n == 0 || errno != EINTR)
            {
                close (fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close (fd.fd);

    if (spawnError != 0)
        return result;

    result.started = true;
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    return result;
}
} // namespace testsupport
