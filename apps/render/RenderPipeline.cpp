#include "RenderPipeline.h"

#include "JoinableThread.h"

RenderPipeline::RenderPipeline (int numChannels, int framesPerBlock, int numBlocks)
    : framesIn ((size_t) numBlocks), empty (numBlocks), filled (numBlocks), processed (numBlocks)
{
    blocks.reserve ((size_t) numBlocks);

    for (int i = 0; i < numBlocks; ++i)
    {
        blocks.emplace_back (numChannels, framesPerBlock);
        empty.push (i);
    }
}

void RenderPipeline::fail (const StopReading& stopReading)
{
    {
        const std::lock_guard<std::mutex> held (failureLock);

        if (failure == nullptr)
            failure = std::current_exception();
    }

    empty.abandon();
    filled.abandon();
    processed.abandon();
    stopReading();
}

int RenderPipeline::readOne (const Read& read)
{
    const auto block = empty.pop();

    if (block >= 0)
        framesIn[(size_t) block] = read (blocks[(size_t) block]);

    return block;
}

void RenderPipeline::writeOne (const Write& write, int block)
{
    write (blocks[(size_t) block], framesIn[(size_t) block]);
    empty.push (block);
}

void RenderPipeline::readAll (const Read& read)
{
    for (;;)
    {
        const auto block = readOne (read);

        if (block < 0)
            return;

        filled.push (block);

        if (framesIn[(size_t) block] < blocks[(size_t) block].getNumSamples())
            break;
    }

    filled.finish();
}

void RenderPipeline::writeAll (const Write& write)
{
    for (auto block = processed.pop(); block >= 0; block = processed.pop())
        writeOne (write, block);
}

void RenderPipeline::run (const Read& read, const Process& process, const Write& write,
                          const StopReading& stopReading)
{
    const auto guarded = [this, &stopReading] (const std::function<void()>& stage)
    {
        return [this, &stopReading, stage]
        {
            try
            {
                stage();
            }
            catch (...)
            {
                fail (stopReading);
            }
        };
    };

    // Every stage is made before the first thread starts, so that nothing can fail between
    // a thread's start and the waits that end it. The writer's thread starts first: were the
    // reader's the only one to start, a failed start of the writer's could not be taken back
    // without the blocks already read.
    const std::function<void()> writeStage = guarded ([this, &write] { writeAll (write); });
    const std::function<void()> readStage = guarded ([this, &read] { readAll (read); });
    std::unique_ptr<JoinableThread> writer, reader;

    const auto processStage = guarded ([&]
    {
        for (;;)
        {
            const auto block = reader != nullptr ? filled.pop() : readOne (read);

            if (block < 0)
                break;

            const auto frames = framesIn[(size_t) block];
            process (blocks[(size_t) block], frames);

            if (writer != nullptr)
                processed.push (block);
            else
                writeOne (write, block);

            if (frames < blocks[(size_t) block].getNumSamples())
                break;
        }

        processed.finish();
    });

    const auto start = [] (std::unique_ptr<JoinableThread>& thread, const juce::String& name,
                           const std::function<void()>& stage)
    {
        try
        {
            thread = std::make_unique<JoinableThread> (name, stackSize, stage);

            if (! thread->start())
                thread.reset();
        }
        catch (const std::bad_alloc&)
        {
            thread.reset();
        }
    };

    start (writer, "Render writer", writeStage);
    start (reader, "Render reader", readStage);
    processStage();

    // Both threads end: the reader at the input's end or once abandoned, the writer once
    // the last block is written or abandoned.
    reader.reset();
    writer.reset();

    const std::lock_guard<std::mutex> held (failureLock);

    if (failure != nullptr)
        std::rethrow_exception (failure);
}
