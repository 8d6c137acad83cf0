#include "Interruption.h"

#include "TemporaryFileRegistry.h"

#include <atomic>
#include <csignal>
#include <iterator>

#include <unistd.h>

namespace
{
std::atomic<int> reason { (int) Interruption::Reason::none };
std::atomic<int> signalsSeen { 0 };

static_assert (std::atomic<int>::is_always_lock_free, "both are set from a signal handler");

void handleSignal (int)
{
    if (signalsSeen.fetch_add (1) == 0)
    {
        auto expected = (int) Interruption::Reason::none;
        reason.compare_exchange_strong (expected, (int) Interruption::Reason::signal);
        return;
    }

    // The user insists: no waiting for the workers.
    TemporaryFileRegistry::removeAllFromSignalHandler();
    _exit (130);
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

    struct sigaction fault {};
    fault.sa_handler = handleFault;
    sigemptyset (&fault.sa_mask);

    for (size_t i = 0; i < std::size (faultSignals); ++i)
        sigaction (faultSignals[i], &fault, &previousFaultActions[i]);
}

bool Interruption::isRequested() noexcept
{
    return getReason() != Reason::none;
}

Interruption::Reason Interruption::getReason() noexcept
{
    return (Reason) reason.load (std::memory_order_relaxed);
}

void Interruption::requestForLostStandardOutput() noexcept
{
    auto expected = (int) Reason::none;
    reason.compare_exchange_strong (expected, (int) Reason::lostStandardOutput);
}
