#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own step of its message loop on Linux. Modal loops are switched off in this
// build, so MessageManager::runDispatchLoopUntil does not exist and the tests drive the
// loop with this instead.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Runs the message loop until the condition holds; gives up after timeoutMs so that a
    hang shows as a failure rather than a stuck test. Returns the condition's last value. */
template <typename Condition>
bool runMessageLoopUntil (Condition&& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}
