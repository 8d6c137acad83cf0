#pragma once

#include "JoinableThread.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/**
    Runs numbered jobs on up to a given number of threads, each with a small stack, taking
    the jobs in order. Under a memory limit a thread may fail to start; the jobs then run on
    the threads that did, and only when none starts is that an error.
*/
class JobThreads
{
public:
    /** job (i) runs once for each i below numJobs; allDone runs on the thread that finishes
        last. Neither may throw. */
    JobThreads (size_t numJobs, int maxThreads, std::function<void (size_t)> job, std::function<void()> allDone);

    /** Waits for the running jobs to finish. */
    ~JobThreads();

    /** The threads that started; 0 means that no job will run. */
    int getNumStarted() const noexcept { return numStarted; }

    /** Enough for the plug-in and the codecs; the default of 8 MiB per thread is address space
        that a limit (ulimit -v) counts. */
    static constexpr size_t stackSize = 2 * 1024 * 1024;

private:
    void runJobs();

    const size_t numJobs;
    const std::function<void (size_t)> job;
    const std::function<void()> allDone;
    std::atomic<size_t> next { 0 };
    std::atomic<int> running { 0 };
    int numStarted = 0;
    std::vector<std::unique_ptr<JoinableThread>> workers;

    JUCE_DECLARE_NON_COPYABLE (JobThreads)
};
