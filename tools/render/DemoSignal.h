#pragma once

// --generate-demo: the project's voice-like test signal as a float WAV, for
// trying the plug-in without a recording.

#include "render/CommandLine.h"

namespace quibrender
{
// Writes options.demoSeconds of the voice signal at options.demoRate, mono, to
// options.outputPath.
Outcome generateDemo (const Options& options);
} // namespace quibrender
