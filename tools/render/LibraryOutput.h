#pragma once

// Codec libraries that print to stderr on their own (mpg123 reports every
// damaged MP3 frame there) would break the tool's one-line messages; their
// calls run with stderr pointed at /dev/null. Only for the thread that renders:
// the tool prints nothing else meanwhile. The fuzz build keeps stderr as it is,
// so that a sanitizer's report from inside a codec is never lost.

#include <fcntl.h>
#include <unistd.h>

namespace quibrender
{
class QuietLibraryOutput
{
public:
    QuietLibraryOutput()
    {
#if QUIBJOV_KEEP_LIBRARY_OUTPUT
        return;
#endif
        saved = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int sink = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && sink >= 0)
            ::dup2 (sink, STDERR_FILENO);
        if (sink >= 0)
            ::close (sink);
    }

    ~QuietLibraryOutput()
    {
        if (saved < 0)
            return;
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
    }

    QuietLibraryOutput (const QuietLibraryOutput&) = delete;
    QuietLibraryOutput& operator= (const QuietLibraryOutput&) = delete;

private:
    int saved = -1;
};
} // namespace quibrender
