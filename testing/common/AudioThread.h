#pragma once

#include "common/ProcessorHarness.h"
#include "common/TestSignals.h"

#include <atomic>
#include <thread>

/** A host's audio thread: runs stereo blocks of 256 samples of the test signal through the
    processor, one after the other, until stopped, and counts them. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& processor) : thread ([this, &processor] { run (processor); }) {}

    ~AudioThread() { stop(); }

    int getBlockCount() const noexcept { return blocks.load(); }

    void stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

private:
    void run (juce::AudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto signal = testChannels (2, 256);

        while (! stopping.load())
        {
            copyIn (signal, buffer);
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    }

    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };
    std::thread thread; // last, so that it starts once the counters exist
};
