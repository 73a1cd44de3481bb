#pragma once

// How the steps of quibjov-render report failure: each returns an Outcome,
// empty on success, and main prints the failure as one line on stderr.

#include <juce_core/juce_core.h>

#include <optional>

namespace quibrender
{
constexpr const char* kToolName = "quibjov-render";

// A failure to report as one line on stderr, with the process exit status.
struct Failure
{
    juce::String message;
    int exitCode;
};

// What a step that can fail returns: nothing on success, else the failure.
using Outcome = std::optional<Failure>;

// Any failure the user should hear about: exit status 1.
inline Failure toolError (const juce::String& message)
{
    return { message, 1 };
}

// Whether warnings and progress are left out (--quiet); errors always show.
inline bool& quietMode()
{
    static bool quiet = false;
    return quiet;
}

// A mistake on the command line: adds a hint at --help, exit status 2.
inline Failure usageError (const juce::String& message)
{
    return { message + " (see --help)", 2 };
}
} // namespace quibrender
