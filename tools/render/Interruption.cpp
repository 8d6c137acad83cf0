#include "Interruption.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> requested { false };

static_assert (std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void handleSignal (int)
{
    requested.store (true);
}
} // namespace

void Interruption::install()
{
    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset (&action.sa_mask);
    // Back to the default after the first signal, so that a second one ends the program.
    action.sa_flags = SA_RESETHAND;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

bool Interruption::isRequested() noexcept
{
    return requested.load (std::memory_order_relaxed);
}
