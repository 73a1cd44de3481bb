#pragma once

// How quibjov-render writes every output file: never in place, so that a
// failed run leaves no partial file behind and an existing file untouched.

#include "render/Outcome.h"

namespace quibrender
{
// Writes a file under a temporary name in the target's directory and renames it
// into place only when `write` succeeds, so a failure never leaves a partial file
// (the temporary file deletes itself when it goes out of scope).
template <typename WriteFunction>
Outcome writeFileAtomically (const juce::File& target, WriteFunction&& write)
{
    if (! target.getParentDirectory().isDirectory())
        return toolError ("cannot write " + target.getFullPathName() + ": no such directory");

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    if (auto failure = write (temp.getFile()))
        return failure;

    if (! temp.overwriteTargetFileWithTemporary())
        return toolError ("cannot write " + target.getFullPathName());
    return {};
}
} // namespace quibrender
