#include "JoinableThread.h"

#include <thread>

JoinableThread::JoinableThread (const juce::String& name, size_t stackSize, std::function<void()> function)
    : juce::Thread (name, stackSize),
      body (std::move (function))
{
}

JoinableThread::~JoinableThread()
{
    // Once the function has returned, JUCE lets go of the thread within a few instructions;
    // until then each wait ends at the signal. A thread that never ran its function (JUCE
    // gives up on one that is not let start within 10 s) ends without the signal.
    while (isThreadRunning())
        if (ended.wait (2))
            std::this_thread::yield();
}

bool JoinableThread::start()
{
    return startThread();
}

void JoinableThread::run()
{
    body();
    ended.signal();
}
