#include "ProcessLimits.h"

// Windows has no limits like ulimit -n and ulimit -v for a console program: the C runtime
// takes thousands of descriptors, far beyond the jobs' four each, and a job object's limit
// on memory shows as a failed allocation, which a job reports as not enough memory.

void ProcessLimits::limitMemoryReservations()
{
}

int ProcessLimits::fitJobsToOpenFileLimit (int wantedJobs)
{
    return wantedJobs;
}

long ProcessLimits::getOpenFileLimit()
{
    return -1;
}

int ProcessLimits::fitJobsToAddressSpaceLimit (int wantedJobs)
{
    return wantedJobs;
}

long long ProcessLimits::getAddressSpaceLimit()
{
    return -1;
}
