#pragma once

// --generate-demo: a sung phrase over several notes, some between the notes
// of A minor pentatonic, as a float WAV, for trying the plug-in (and its
// tuner) without a recording.

#include "render/CommandLine.h"

namespace quibrender
{
// Writes options.demoSeconds of the voice signal at options.demoRate, mono, to
// options.outputPath.
Outcome generateDemo (const Options& options);
} // namespace quibrender
