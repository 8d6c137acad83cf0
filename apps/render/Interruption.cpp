#include "Interruption.h"

#include "TemporaryFileRegistry.h"

#include <atomic>
#include <csignal>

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
} // namespace

void Interruption::install()
{
    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset (&action.sa_mask);

    for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signalNumber, &action, nullptr);

    signal (SIGPIPE, SIG_IGN);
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
