#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/** How far a render has come, counted by the workers and read by the display. */
struct RenderProgress
{
    std::atomic<juce::int64> samplesDone { 0 };
    std::atomic<int> filesDone { 0 };
    juce::int64 totalSamples = 0;
    int totalFiles = 0;
};

/**
    A progress bar on stderr, redrawn ten times a second from the message thread while it
    exists, drawn once more at the end and then wiped. Only made when stderr is a terminal,
    so that logs and pipes stay clean.
*/
class ProgressDisplay : private juce::Timer
{
public:
    explicit ProgressDisplay (const RenderProgress& progress);
    ~ProgressDisplay() override;

    /** True when stderr is a terminal. */
    static bool isWanted();

private:
    void timerCallback() override;

    const RenderProgress& progress;
};
