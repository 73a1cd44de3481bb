#include "render/Interruption.h"

#include <csignal>

namespace quibrender
{
namespace
{
volatile std::sig_atomic_t receivedSignal = 0;

void noteSignal (int signalNumber)
{
    receivedSignal = signalNumber;
}
} // namespace

void installInterruptionHandlers()
{
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset (&action.sa_mask);
    for (const int signalNumber : { SIGINT, SIGTERM })
        sigaction (signalNumber, &action, nullptr);

    // A reader that closes standard output early makes the write fail instead
    // of killing the tool, so its temporary files are still removed.
    std::signal (SIGPIPE, SIG_IGN);
}

Outcome checkInterrupted()
{
    const int signalNumber = receivedSignal;
    if (signalNumber == 0)
        return {};
    return Failure { signalNumber == SIGINT ? "interrupted" : "terminated", 128 + signalNumber };
}
} // namespace quibrender
