#pragma once

#include "BlockQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <exception>
#include <functional>
#include <mutex>
#include <vector>

/**
    Reads, processes and writes a render's blocks at once: reading runs on a thread of its
    own, processing on the caller's thread, writing on another thread, with a fixed ring of
    blocks between them, so that memory stays bounded whatever the length. Each stage sees
    every block once, in order, from one thread. The first exception of any stage abandons
    the others, which finish the call they are in; run() returns once both threads have
    ended, and then throws that exception. A stage whose thread cannot start runs on the
    caller's thread instead.
*/
class RenderPipeline
{
public:
    /** Fills the block from its start and returns the frames put in it: fewer than the
        block holds only for the last block. */
    using Read = std::function<int (juce::AudioBuffer<float>&)>;
    /** Processes or writes the first frames of the block. */
    using Process = std::function<void (juce::AudioBuffer<float>&, int)>;
    using Write = std::function<void (const juce::AudioBuffer<float>&, int)>;
    /** Ends a read that waits for its input, from another thread; may be called more than once. */
    using StopReading = std::function<void()>;

    RenderPipeline (int numChannels, int framesPerBlock, int numBlocks);

    void run (const Read& read, const Process& process, const Write& write, const StopReading& stopReading);

    /** Enough for libsndfile and its codecs; small, as a limit on address space counts it. */
    static constexpr size_t stackSize = 512 * 1024;

    /** Blocks of at least this many frames keep the hand-overs rare. */
    static constexpr int minimumFramesPerBlock = 32768;

private:
    void readAll (const Read& read);
    void writeAll (const Write& write);
    void fail (const StopReading& stopReading);
    int readOne (const Read& read);
    void writeOne (const Write& write, int block);

    std::vector<juce::AudioBuffer<float>> blocks;
    std::vector<int> framesIn;
    BlockQueue empty, filled, processed;
    std::mutex failureLock;
    std::exception_ptr failure;

    JUCE_DECLARE_NON_COPYABLE (RenderPipeline)
};
