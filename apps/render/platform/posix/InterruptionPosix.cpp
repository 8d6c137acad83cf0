#include "Interruption.h"

#include "RenderFailure.h"
#include "TemporaryFileRegistry.h"

#include <csignal>
#include <iterator>

#include <unistd.h>

namespace
{
void handleSignal (int)
{
    if (Interruption::requestForSignal())
        return;

    // The user insists: no waiting for the workers.
    TemporaryFileRegistry::removeAllFromSignalHandler();
    _exit ((int) ExitCode::interrupted);
}

constexpr int faultSignals[] { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
struct sigaction previousFaultActions[std::size (faultSignals)] {};

/** A crash in a library still leaves no hidden file behind. The previous action (the
    default, or a sanitizer's report) then takes over: for a fault, the instruction faults
    again on return; abort() raises its signal again itself. */
void handleFault (int signalNumber)
{
    TemporaryFileRegistry::removeAllFromSignalHandler();

    for (size_t i = 0; i < std::size (faultSignals); ++i)
        if (faultSignals[i] == signalNumber)
            sigaction (signalNumber, &previousFaultActions[i], nullptr);
}
} // namespace

void Interruption::install()
{
    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset (&action.sa_mask);

    for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signalNumber, &action, nullptr);

    signal (SIGPIPE, SIG_IGN);

    // A write past a file-size limit (ulimit -f) must fail as a write and be reported, not
    // end the program with its temporary file left behind.
    signal (SIGXFSZ, SIG_IGN);

    struct sigaction fault {};
    fault.sa_handler = handleFault;
    sigemptyset (&fault.sa_mask);

    for (size_t i = 0; i < std::size (faultSignals); ++i)
        sigaction (faultSignals[i], &fault, &previousFaultActions[i]);
}
