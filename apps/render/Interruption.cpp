#include "Interruption.h"

#include <atomic>

// The state both platforms' handlers share; install() and the handlers are the platform's.
namespace
{
std::atomic<int> reason { (int) Interruption::Reason::none };
std::atomic<int> signalsSeen { 0 };

static_assert (std::atomic<int>::is_always_lock_free, "both are set from a signal handler");
} // namespace

bool Interruption::requestForSignal() noexcept
{
    auto expected = (int) Reason::none;
    reason.compare_exchange_strong (expected, (int) Reason::signal);
    return signalsSeen.fetch_add (1) == 0;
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
