#pragma once

// SIGINT and SIGTERM during a run. Both are blocked in every thread and taken
// by a watchdog thread of their own: the first asks the tool to stop (the
// render loop and every output step check it and stop cleanly, so no
// temporary file is left behind); if the tool has not stopped 2 s later,
// whatever it is stuck in, or at a second signal, the watchdog removes the
// run's temporary files and ends the process itself. Either way the tool
// exits with 128 + the first signal.

#include "render/Outcome.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace quibrender
{
// Blocks the signals, starts the watchdog and ignores SIGPIPE; call first in
// main, before any other thread starts, so that every thread inherits the
// blocked signals (and so do child processes, until they install their own).
void installInterruptionHandlers();

// The failure to return once a signal has arrived, else nothing.
Outcome checkInterrupted();

// A temporary file of this run, to be removed if the watchdog ends it.
void registerTemporaryFile (const juce::File& file);

// What the watchdog does before ending the process (a batch passes the stop
// on to its children); the action runs on the watchdog's thread.
void setForcedStopAction (std::function<void()> action);

// Ends the process from any thread, as the watchdog does: runs the forced-stop
// action, removes the temporary files, prints "quibjov-render: MESSAGE" on the
// standard error the process started with, and exits with `exitCode`.
[[noreturn]] void endRun (const std::string& message, int exitCode);
} // namespace quibrender
