// The renderer's pipeline and its read-back as it writes, in process: what a render run
// through them gets, the failure of any stage, and a file changed behind the writer. The
// ThreadSanitizer tree runs these too, for the hand-over of blocks between the threads.
#include "RenderPipeline.h"
#include "SoundFileWriter.h"
#include "WrittenFileFollower.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
/** Sample i of the input is i, on every channel. */
int fillRamp (juce::AudioBuffer<float>& block, juce::int64& position, juce::int64 length)
{
    const auto count = (int) juce::jmin ((juce::int64) block.getNumSamples(), length - position);

    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < count; ++i)
            block.setSample (channel, i, (float) (position + i));

    position += count;
    return count;
}

struct OrderCase
{
    const char* name;
    juce::int64 length;
    int framesPerBlock, numBlocks;
};

class RenderPipelineOrder : public testing::TestWithParam<OrderCase>
{
};

// Whatever the length, each stage gets every frame once and in order, processing on the
// caller's thread and each other stage on one thread of its own; the last block is the
// first shorter than the others, empty when the input ends on a block's end.
TEST_P (RenderPipelineOrder, EveryStageSeesEveryFrameInOrderFromOneThread)
{
    const auto& c = GetParam();
    RenderPipeline pipeline (2, c.framesPerBlock, c.numBlocks);
    juce::int64 read = 0, processed = 0, written = 0, lastBlock = -1;
    const auto caller = std::this_thread::get_id();
    std::thread::id readThread, writeThread;
    bool readInOrder = true, processedInOrder = true, writtenInOrder = true;
    bool oneReadThread = true, oneWriteThread = true, processedByTheCaller = true;

    pipeline.run (
        [&] (juce::AudioBuffer<float>& block)
        {
            oneReadThread &= read == 0 || readThread == std::this_thread::get_id();
            readThread = std::this_thread::get_id();
            oneReadThread &= readThread != caller;
            return fillRamp (block, read, c.length);
        },
        [&] (juce::AudioBuffer<float>& block, int numSamples)
        {
            processedByTheCaller &= std::this_thread::get_id() == caller;

            for (int i = 0; i < numSamples; ++i)
            {
                processedInOrder &= block.getSample (0, i) == (float) (processed + i);
                block.setSample (1, i, -block.getSample (1, i));
            }

            processed += numSamples;
        },
        [&] (const juce::AudioBuffer<float>& block, int numSamples)
        {
            oneWriteThread &= written == 0 || writeThread == std::this_thread::get_id();
            writeThread = std::this_thread::get_id();
            writtenInOrder &= lastBlock == -1; // nothing after the last block

            for (int i = 0; i < numSamples; ++i)
                writtenInOrder &= block.getSample (1, i) == -(float) (written + i);

            written += numSamples;

            if (numSamples < c.framesPerBlock)
                lastBlock = numSamples;
        },
        [] {});

    const auto inOrder = readInOrder && processedInOrder && writtenInOrder;
    const auto sameThreads = oneReadThread && oneWriteThread && processedByTheCaller && readThread != writeThread;
    EXPECT_TRUE (inOrder);
    EXPECT_TRUE (sameThreads);
    EXPECT_EQ (processed, c.length);
    EXPECT_EQ (written, c.length);
    EXPECT_EQ (lastBlock, c.length % c.framesPerBlock);
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderPipelineOrder,
                          testing::Values (OrderCase { "Empty", 0, 64, 3 },
                                           OrderCase { "ShorterThanABlock", 10, 64, 3 },
                                           OrderCase { "EndsOnABlocksEnd", 64 * 20, 64, 3 },
                                           OrderCase { "ManyBlocksThroughFew", 64 * 500 + 17, 64, 3 },
                                           OrderCase { "MoreBlocksThanNeeded", 64 * 2 + 1, 64, 8 }),
                          [] (const testing::TestParamInfo<OrderCase>& info) { return std::string (info.param.name); });

enum class Stage
{
    read,
    process,
    write
};

struct FailureCase
{
    const char* name;
    Stage failing;
    int atBlock;
    bool readerWaitsForInput; // the reader then waits for input that never comes until stopped
};

class RenderPipelineFailure : public testing::TestWithParam<FailureCase>
{
};

// A stage that throws ends the run with its exception, once both threads have ended: no
// stage is called after run() returns, and a reader waiting for its input is stopped.
TEST_P (RenderPipelineFailure, EndsTheRunWithTheStagesExceptionAndNoThreadLeft)
{
    const auto& c = GetParam();
    RenderPipeline pipeline (1, 32, 3);
    std::atomic<bool> returned { false }, calledAfterReturn { false };
    std::atomic<int> readBlocks { 0 }, processedBlocks { 0 }, writtenBlocks { 0 };
    std::mutex lock;
    std::condition_variable stopped;
    bool stopRequested = false;
    juce::int64 position = 0;

    const auto stage = [&] (Stage which, std::atomic<int>& count)
    {
        calledAfterReturn = calledAfterReturn || returned;

        if (which == c.failing && count == c.atBlock)
            throw std::runtime_error ("the failing stage");

        ++count;
    };

    const auto run = [&]
    {
        pipeline.run (
            [&] (juce::AudioBuffer<float>& block)
            {
                stage (Stage::read, readBlocks);

                if (c.readerWaitsForInput && readBlocks > 2)
                {
                    std::unique_lock<std::mutex> held (lock);
                    stopped.wait (held, [&] { return stopRequested; });
                    throw std::runtime_error ("stopped");
                }

                return fillRamp (block, position, 1 << 20);
            },
            [&] (juce::AudioBuffer<float>&, int) { stage (Stage::process, processedBlocks); },
            [&] (const juce::AudioBuffer<float>&, int)
            {
                stage (Stage::write, writtenBlocks);
                std::this_thread::yield();
            },
            [&]
            {
                const std::lock_guard<std::mutex> held (lock);
                stopRequested = true;
                stopped.notify_all();
            });
    };

    try
    {
        run();
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& failure)
    {
        EXPECT_STREQ (failure.what(), "the failing stage");
    }

    returned = true;
    const auto counts = std::make_tuple (readBlocks.load(), processedBlocks.load(), writtenBlocks.load());
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    EXPECT_FALSE (calledAfterReturn);
    EXPECT_EQ (counts, std::make_tuple (readBlocks.load(), processedBlocks.load(), writtenBlocks.load()));
    EXPECT_LE (writtenBlocks, processedBlocks);
    EXPECT_LE (processedBlocks, readBlocks);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderPipelineFailure,
    testing::Values (FailureCase { "ReadAtTheFirstBlock", Stage::read, 0, false },
                     FailureCase { "ReadInTheMiddle", Stage::read, 40, false },
                     FailureCase { "ProcessAtTheFirstBlock", Stage::process, 0, false },
                     FailureCase { "ProcessInTheMiddle", Stage::process, 40, false },
                     FailureCase { "WriteAtTheFirstBlock", Stage::write, 0, false },
                     FailureCase { "WriteInTheMiddle", Stage::write, 40, false },
                     FailureCase { "WriteWhileTheReaderWaitsForInput", Stage::write, 1, true },
                     FailureCase { "ProcessWhileTheReaderWaitsForInput", Stage::process, 1, true }),
    [] (const testing::TestParamInfo<FailureCase>& info) { return std::string (info.param.name); });

/** A folder of its own, removed with everything in it. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/quendrix-pipeline-test-XXXXXX";
        EXPECT_NE (mkdtemp (pattern), nullptr);
        folder = juce::File (pattern);
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

enum class Damage
{
    none,
    sampleChanged,
    lastFrameCut
};

struct FollowCase
{
    const char* name;
    int format;
    Damage damage;
    const char* expectedError; // nullptr: none
};

class RenderFollower : public testing::TestWithParam<FollowCase>
{
};

// The read-back as the file is written passes a file that holds what was written, and
// fails one whose samples or end are not those written.
TEST_P (RenderFollower, PassesTheFileWrittenAndFailsOneChangedBehindTheWriter)
{
    const auto& c = GetParam();
    const ScratchFolder folder;
    const auto target = folder.file ("out.wav");
    const auto path = target.getFullPathName().toStdString();
    const auto descriptor = open (path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE (descriptor, 0);

    SoundFileWriter writer (descriptor, target, c.format, 48000.0, 2);
    WrittenFileFollower follower (open (path.c_str(), O_RDONLY | O_CLOEXEC), c.format, 2);
    ASSERT_TRUE (follower.isFollowing());

    // Written in pieces larger than the writer gathers, so that the follower reads while
    // the file grows. A damaged file is shown to the follower only once it is damaged: the
    // follower reads each part after it is written, and sees what the file then holds.
    juce::AudioBuffer<float> block (2, 40000);
    juce::int64 position = 0;

    for (int i = 0; i < 5; ++i)
    {
        fillRamp (block, position, 200000);
        block.applyGain (1.0f / 262144.0f);
        writer.write (block, block.getNumSamples());

        if (c.damage == Damage::none)
            follower.follow (writer);
    }

    writer.close();

    if (c.damage != Damage::none)
    {
        const auto damaged = open (path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE (damaged, 0);
        const auto size = lseek (damaged, 0, SEEK_END);

        if (c.damage == Damage::sampleChanged)
            ASSERT_EQ (pwrite (damaged, "\x55", 1, size / 2), 1);
        else
            ASSERT_EQ (ftruncate (damaged, size - 1), 0);

        close (damaged);
    }

    if (c.expectedError == nullptr)
    {
        EXPECT_NO_THROW (follower.verify (target, writer));
        return;
    }

    try
    {
        follower.verify (target, writer);
        ADD_FAILURE() << "the damage went unseen";
    }
    catch (const RenderFailure& failure)
    {
        EXPECT_EQ (failure.code, ExitCode::output);
        EXPECT_TRUE (failure.message.contains (c.expectedError)) << failure.message;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderFollower,
    testing::Values (FollowCase { "WavFloat", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, Damage::none, nullptr },
                     FollowCase { "Wav16", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, Damage::none, nullptr },
                     FollowCase { "Aiff24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, Damage::none, nullptr },
                     FollowCase { "WavFloatWithASampleChanged", SF_FORMAT_RF64 | SF_FORMAT_FLOAT,
                                  Damage::sampleChanged, "other samples than were written" },
                     FollowCase { "Aiff24WithASampleChanged", SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                                  Damage::sampleChanged, "other samples than were written" },
                     FollowCase { "Wav16CutByAByte", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, Damage::lastFrameCut,
                                  "reads back as 199999 of 200000 frames" }),
    [] (const testing::TestParamInfo<FollowCase>& info) { return std::string (info.param.name); });
} // namespace
