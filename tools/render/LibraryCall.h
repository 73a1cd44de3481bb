#pragma once

// How quibjov-render calls the codec libraries (libsndfile and what it uses).
//
// Some of them print to stderr on their own (mpg123 reports every damaged MP3
// frame there), which would break the tool's one-line messages: their calls
// run with stderr pointed at /dev/null. Only the thread that renders calls
// them, and the tool prints nothing else meanwhile.
//
// And libsndfile loops for ever on some damaged files (its WAV LIST-chunk
// parser, for one): a call given a deadline that it overruns ends the run
// with exit status 1 and a line naming the file, as a signal's watchdog does.
//
// The fuzz build calls them unguarded, so that a sanitizer's report from
// inside a codec is never lost and libFuzzer itself reports a hang.

#include <juce_core/juce_core.h>

namespace quibrender
{
class LibraryCall
{
public:
    // A call that may take as long as it likes.
    LibraryCall();

    // A call that must return within `seconds`, else the run ends with
    // "quibjov-render: MESSAGE".
    LibraryCall (double seconds, const juce::String& message);

    ~LibraryCall();
    LibraryCall (const LibraryCall&) = delete;
    LibraryCall& operator= (const LibraryCall&) = delete;

private:
    int savedStderr = -1;
    bool timed = false;
};
} // namespace quibrender
