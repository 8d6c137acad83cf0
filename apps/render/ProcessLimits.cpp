#include "ProcessLimits.h"

#include <juce_core/juce_core.h>

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>

namespace
{
/** The files open now: the standard streams, the module and JUCE's own. */
int countOpenFiles()
{
    auto* folder = opendir ("/proc/self/fd");

    if (folder == nullptr)
        return 32; // a generous guess where /proc is missing

    int count = 0;

    while (const auto* entry = readdir (folder))
        if (entry->d_name[0] != '.')
            ++count;

    closedir (folder);
    return count - 1; // the folder's own descriptor
}

// Beyond the files open now: the module and JUCE's event loop (about six), a library
// opening a file for a moment, the plan's checks.
constexpr int spareFiles = 16;
} // namespace

void ProcessLimits::limitMemoryReservations()
{
    // The render loop allocates nothing, so contention for two arenas costs nothing.
    mallopt (M_ARENA_MAX, 2);
}

int ProcessLimits::fitJobsToOpenFileLimit (int wantedJobs)
{
    rlimit limit {};

    if (getrlimit (RLIMIT_NOFILE, &limit) != 0)
        return wantedJobs;

    const auto base = (rlim_t) (countOpenFiles() + spareFiles);
    const auto needed = base + (rlim_t) filesPerJob * (rlim_t) wantedJobs;

    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed)
    {
        auto raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : juce::jmin (needed, limit.rlim_max);

        if (setrlimit (RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }

    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed)
        return wantedJobs;

    if (limit.rlim_cur < base + filesPerJob)
        return 0;

    return (int) ((limit.rlim_cur - base) / filesPerJob);
}

long ProcessLimits::getOpenFileLimit()
{
    rlimit limit {};
    return getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? (long) limit.rlim_cur : -1;
}

int ProcessLimits::fitJobsToAddressSpaceLimit (int wantedJobs)
{
    const auto limit = getAddressSpaceLimit();

    if (limit < 0)
        return wantedJobs;

    const auto room = (limit - baseAddressSpace) / addressSpacePerJob;
    return (int) juce::jlimit (0LL, (long long) wantedJobs, room);
}

long long ProcessLimits::getAddressSpaceLimit()
{
    rlimit limit {};

    if (getrlimit (RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;

    return (long long) limit.rlim_cur;
}
