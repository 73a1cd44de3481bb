#include "render/OutputFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quibrender
{
namespace
{
bool statOf (const juce::File& file, struct stat& info)
{
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0;
}
} // namespace

Outcome checkOutputTarget (const juce::String& option, const juce::File& target, const std::vector<juce::File>& inputs)
{
    struct stat out = {};
    if (! statOf (target, out))
        return {}; // nothing there yet

    if (! S_ISREG (out.st_mode))
        return toolError ("refusing to write " + option + " " + target.getFullPathName()
                          + ": it exists and is not a regular file");

    for (const auto& input : inputs)
    {
        struct stat in = {};
        if (statOf (input, in) && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return toolError ("refusing to write " + option + " " + target.getFullPathName() + ": it is the input "
                              + input.getFullPathName());
    }
    return {};
}

juce::File createTemporarySibling (const juce::File& target, const juce::String& suffix)
{
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        auto candidate = target.getSiblingFile (".quibjov-" + juce::String::toHexString (random.nextInt64()) + suffix);
        const int fd = ::open (candidate.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ::close (fd);
            registerTemporaryFile (candidate);
            return candidate;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

juce::File createSpoolFile (const juce::String& suffix)
{
    return createTemporarySibling (
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quibjov-render"), suffix);
}

Outcome copyToStandardOutput (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return toolError ("cannot read back the output for standard output");

    char buffer[1 << 16];
    bool ok = true;
    for (ssize_t got; ok && (got = ::read (fd, buffer, sizeof (buffer))) != 0;)
    {
        if (got < 0)
        {
            ok = errno == EINTR && ! checkInterrupted();
            continue;
        }
        for (ssize_t done = 0; ok && done < got;)
        {
            const auto put = ::write (STDOUT_FILENO, buffer + done, (size_t) (got - done));
            if (put >= 0)
                done += put;
            else
                ok = errno == EINTR && ! checkInterrupted();
        }
    }
    ::close (fd);
    if (auto failure = checkInterrupted())
        return failure;
    if (! ok)
        return toolError ("cannot write to standard output");
    return {};
}

bool takePermissionsOf (const juce::File& target, const juce::File& temporary)
{
    struct stat existing = {};
    mode_t mode = 0;
    if (statOf (target, existing))
    {
        mode = existing.st_mode & 07777;
    }
    else
    {
        const mode_t mask = ::umask (0);
        ::umask (mask);
        mode = 0644 & ~mask; // what a plain new file gets
    }
    return ::chmod (temporary.getFullPathName().toRawUTF8(), mode) == 0;
}
} // namespace quibrender
