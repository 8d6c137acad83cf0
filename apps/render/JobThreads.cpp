#include "JobThreads.h"

JobThreads::JobThreads (size_t jobCount, int maxThreads, std::function<void (size_t)> jobToRun,
                        std::function<void()> whenAllDone)
    : numJobs (jobCount),
      job (std::move (jobToRun)),
      allDone (std::move (whenAllDone))
{
    const auto wanted = (int) juce::jmin ((size_t) juce::jmax (1, maxThreads), juce::jmax ((size_t) 1, numJobs));

    // Counted as running before it starts, so that the first to finish cannot see zero
    // while others are still being started.
    running = 1;
    workers.reserve ((size_t) wanted);

    for (int i = 0; i < wanted; ++i)
    {
        try
        {
            auto worker = std::make_unique<JoinableThread> ("Render job", stackSize, [this] { runJobs(); });
            ++running;

            if (! worker->start())
            {
                --running;
                break;
            }

            workers.push_back (std::move (worker));
            ++numStarted;
        }
        catch (const std::bad_alloc&)
        {
            break;
        }
    }

    if (--running == 0 && numStarted > 0)
        allDone();
}

JobThreads::~JobThreads()
{
    workers.clear();
}

void JobThreads::runJobs()
{
    for (auto index = next++; index < numJobs; index = next++)
        job (index);

    if (--running == 0)
        allDone();
}
