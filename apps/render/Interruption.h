#pragma once

/**
    Why the render is asked to stop: Ctrl-C (SIGINT), SIGTERM or SIGHUP, or a standard output
    that can no longer be written (a closed pipe; SIGPIPE is ignored so that the write fails
    instead of killing the program). The workers see the request at their next block and
    abandon their outputs cleanly. A second signal while that happens deletes every temporary
    file at once and ends the program with exit code 130. A crash (SIGSEGV, SIGBUS, SIGILL,
    SIGFPE, SIGABRT) deletes them too before it takes its course.
*/
class Interruption
{
public:
    enum class Reason
    {
        none,
        signal,
        lostStandardOutput
    };

    static void install();

    static bool isRequested() noexcept;
    static Reason getReason() noexcept;

    /** Called when a write to stdout has failed. */
    static void requestForLostStandardOutput() noexcept;
};
