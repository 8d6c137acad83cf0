#pragma once

/**
    What the process may hold: the address space its threads reserve, and the open files a
    batch needs. A shared server's limits (ulimit -v, ulimit -n) are met before the first
    byte is written, not by a job that fails halfway.
*/
class ProcessLimits
{
public:
    /** Lets the C library reserve address space in proportion to what the render uses: by
        default each thread that allocates gets an arena of its own of 64 MiB, reserved at
        once, which a limit on the address space counts in full. */
    static void limitMemoryReservations();

    /** The open files each job holds at most: its input (three for a pipe, which a thread
        relays through a pipe of its own), its temporary output and the read-back of that
        file. The output folder is held once for all jobs. */
    static constexpr int filesPerJob = 5;

    /** How many of the wanted jobs can run at once within the limit on open files, after
        raising the soft limit towards the hard one where that is needed; 0 if not one can. */
    static int fitJobsToOpenFileLimit (int wantedJobs);

    /** The limit on open files as it is now, for messages. */
    static long getOpenFileLimit();

    /** The address space a render takes beyond what the program maps before its first job
        (the libraries, the module and the probe instance), and what each job adds at most:
        its thread's stack (2 MiB), the 512 KiB stacks of its reader, writer and read-back
        threads, its blocks (about 2.5 MiB), the plug-in instance and a codec's state. */
    static constexpr long long baseAddressSpace = 192LL << 20;
    static constexpr long long addressSpacePerJob = 8LL << 20;

    /** How many of the wanted jobs fit in the limit on address space (ulimit -v), which
        JUCE and the codecs do not all survive running into; 0 if not one does. */
    static int fitJobsToAddressSpaceLimit (int wantedJobs);

    /** The limit on address space in bytes, or -1 for none. */
    static long long getAddressSpaceLimit();
};
