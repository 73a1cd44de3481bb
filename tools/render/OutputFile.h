#pragma once

// How quibjov-render writes every output file: never in place, so that a
// failed or interrupted run leaves no partial file behind and an existing
// file untouched; and never over something that is not a regular file, or
// over one of the run's own inputs.

#include "render/CommandLine.h"
#include "render/Interruption.h"
#include "render/Outcome.h"

#include <vector>

namespace quibrender
{
// Refuses `target` (named by `option` in messages) if it exists and is not a
// regular file, or if it is one of `inputs` under any name (same device and
// inode: another spelling, a symbolic or a hard link).
Outcome checkOutputTarget (const juce::String& option, const juce::File& target, const std::vector<juce::File>& inputs);

// A new, empty file beside `target` with a short random name ending in
// `suffix`, created exclusively (never through an existing name or link);
// null on failure.
juce::File createTemporarySibling (const juce::File& target, const juce::String& suffix = ".tmp");

// Gives `temporary` the permissions `target` has, or those of a new file when
// it does not exist yet.
bool takePermissionsOf (const juce::File& target, const juce::File& temporary);

// Writes a file under a temporary name in the target's directory and renames it
// into place only when `write` succeeds, so a failure never leaves a partial file
// (the temporary file deletes itself when it goes out of scope).
template <typename WriteFunction>
Outcome writeFileAtomically (const juce::File& target, WriteFunction&& write)
{
    if (! target.getParentDirectory().isDirectory())
        return toolError ("cannot write " + target.getFullPathName() + ": no such directory");
    if (auto failure = checkOutputTarget ("output", target, {}))
        return failure;

    const auto temporary = createTemporarySibling (target);
    if (temporary == juce::File())
        return toolError ("cannot write " + target.getFullPathName() + ": cannot create a temporary file beside it");
    juce::TemporaryFile temp (target, temporary);

    if (auto failure = write (temp.getFile()))
        return failure;
    if (auto failure = checkInterrupted())
        return failure;

    if (! takePermissionsOf (target, temp.getFile()) || ! temp.overwriteTargetFileWithTemporary())
        return toolError ("cannot write " + target.getFullPathName());
    return {};
}

// A new, empty file in the system's temporary folder with a name ending in
// `suffix`, created exclusively: for standard input or output to pass through
// (as ".wav", which readers go by) or for a batch's plug-in state; null on failure.
juce::File createSpoolFile (const juce::String& suffix = ".wav");

// Copies `file` to standard output.
Outcome copyToStandardOutput (const juce::File& file);

// Writes the output a command-line ARGUMENT names: a file, written atomically,
// or with "-" standard output, written only once `write` has succeeded (every
// format that seeks back to finish its header needs the whole file first).
template <typename WriteFunction>
Outcome writeOutput (const juce::String& argument, WriteFunction&& write)
{
    if (! isStandardStream (argument))
        return writeFileAtomically (fileFromArgument (argument), write);

    const auto spool = createSpoolFile();
    if (spool == juce::File())
        return toolError ("cannot create a temporary file for standard output");
    juce::TemporaryFile temp (spool, spool);
    if (auto failure = write (temp.getFile()))
        return failure;
    if (auto failure = checkInterrupted())
        return failure;
    return copyToStandardOutput (temp.getFile());
}
} // namespace quibrender
