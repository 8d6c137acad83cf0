#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/**
    An input that is read from its start to its end only, as a pipe, a FIFO or a character
    device gives it. No read waits beyond a fraction of a second at a time: the wait for
    bytes polls, and gives up when the render is asked to stop (Ctrl-C, SIGTERM) or the
    stream is abandoned, so that a silent writer never keeps the renderer from stopping.
    The first bytes are kept, so that a reader may look at them and start again.
*/
class StreamSource : public juce::InputStream
{
public:
    /** Takes over the descriptor, which is closed with the stream. */
    explicit StreamSource (int descriptor);
    ~StreamSource() override;

    /** Up to size bytes; 0 at the end, when asked to stop or after a failed read. */
    int read (void* destination, int size) override;

    /** The first bytes, as many as there are up to count; the next read starts at the
        beginning again. */
    juce::MemoryBlock peek (int count);

    /** To a position within the first bytes kept, or forward by reading; false where
        neither is possible. */
    bool setPosition (juce::int64 newPosition) override;

    juce::int64 getPosition() override { return position; }

    /** Unknown: -1. */
    juce::int64 getTotalLength() override { return -1; }

    bool isExhausted() override { return ended; }

    /** Ends any wait, from another thread; every later read returns 0. */
    void abandon() noexcept { abandoned = true; }

    /** True when a read ended because the render was asked to stop or the stream abandoned. */
    bool wasStopped() const noexcept { return stopped; }

    /** The errno of a read that failed, or 0. */
    int getError() const noexcept { return error; }

    /** How much of the beginning is kept for a seek back. */
    static constexpr int keptBytes = 1 << 16;

private:
    bool waitForBytes();

    int descriptor;
    std::vector<char> head;   // the stream's first bytes, while every byte read is kept
    juce::int64 consumed = 0; // bytes taken from the descriptor
    juce::int64 position = 0; // where the next read starts, at most consumed
    std::atomic<bool> abandoned { false }, stopped { false };
    int error = 0;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (StreamSource)
};
