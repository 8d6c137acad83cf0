#pragma once

#include "JoinableThread.h"
#include "SampleChecksum.h"
#include "SoundFileWriter.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <memory>
#include <mutex>

/**
    Reads an uncompressed output (WAV or AIFF) back while it is written: a thread of its own
    reads each part of the samples once the writer has handed it to the file, through
    libsndfile as raw samples of the output's format, and sums it as WrittenFileCheck does.
    Once the file is complete and on the disk, verify() reads what is left, then the header
    through libsndfile: the frames it declares, where its samples start, and the sum of every
    sample must all be those the writer wrote. The read-back thus costs the render little
    time on a machine of two cores or more.
*/
class WrittenFileFollower
{
public:
    /** True for the outputs whose samples are stored as they are written. */
    static bool canFollow (int format);

    /** Follows the temporary file open for reading as descriptor, which it closes. Where
        the descriptor is -1, or no thread can be had, it follows nothing: isFollowing() is
        false, and WrittenFileCheck reads the file back after it is finished instead. */
    WrittenFileFollower (int descriptor, int format, int numChannels);

    /** Stops the thread, also one that waits for the writer. */
    ~WrittenFileFollower();

    bool isFollowing() const noexcept { return thread != nullptr; }

    /** Called after each of the writer's writes, on the writer's thread. */
    void follow (const SoundFileWriter& writer);

    /** Once the writer has closed the file: the checks, as WrittenFileCheck::verify. */
    void verify (const juce::File& target, const SoundFileWriter& writer);

private:
    void readAll();
    juce::int64 readBytes (void* destination, juce::int64 count);

    int descriptor = -1;
    int format, numChannels, bytesPerFrame;
    std::unique_ptr<JoinableThread> thread;

    std::mutex lock;
    std::condition_variable changed;
    juce::int64 dataOffset = -1, bytesWritten = 0, position = 0;
    bool finished = false, abandoned = false;

    // The thread's, read by verify() once it has ended.
    SampleChecksum checksum;
    juce::int64 framesRead = 0;
    int readError = 0;
    juce::String libsndfileError;

    JUCE_DECLARE_NON_COPYABLE (WrittenFileFollower)
};
