#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    A thread of a given stack size that runs one function, and whose end is awaited at
    once: juce::Thread's own wait looks every 2 ms, which a render's threads would add to
    its end several times over. The function must not throw.
*/
class JoinableThread : private juce::Thread
{
public:
    JoinableThread (const juce::String& name, size_t stackSize, std::function<void()> body);

    /** Waits for the function to return, if the thread started. */
    ~JoinableThread() override;

    /** False when no thread could be had; the function then never runs. */
    bool start();

private:
    void run() override;

    std::function<void()> body;
    juce::WaitableEvent ended { true };

    JUCE_DECLARE_NON_COPYABLE (JoinableThread)
};
