#pragma once

// SIGINT and SIGTERM during a run: the handler only notes the signal; the
// render loop and every output step check it and stop cleanly, so no
// temporary file is left behind, and the tool exits with 128 + the signal.

#include "render/Outcome.h"

namespace quibrender
{
// Installs the handlers, and ignores SIGPIPE; call once at start-up.
void installInterruptionHandlers();

// The failure to return once a signal has arrived, else nothing.
Outcome checkInterrupted();
} // namespace quibrender
