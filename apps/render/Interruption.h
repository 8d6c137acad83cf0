#pragma once

/**
    Why the render is asked to stop: Ctrl-C (SIGINT), SIGTERM or SIGHUP, or a standard output
    that can no longer be written (a closed pipe; SIGPIPE is ignored so that the write fails
    instead of killing the program). The workers see the request at their next block and
    abandon their outputs cleanly. A second signal while that happens deletes every temporary
    file at once and ends the program with exit code 130. A crash (SIGSEGV, SIGBUS, SIGILL,
    SIGFPE, SIGABRT) deletes them too before it takes its course.
    On Windows, Ctrl-C and Ctrl-Break are the signals; a closed console, a logoff or a
    shutdown, which end the program a few seconds later whatever it does, wait for the
    workers that long and then delete every temporary file. A crash deletes them too.
    install() and the handlers are the platform's; the request itself is shared.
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

    /** Async-signal-safe, for the platform's handlers: asks the render to stop, and tells
        whether this was the first signal (a second one ends the program at once). */
    static bool requestForSignal() noexcept;

    /** Called when a write to stdout has failed. */
    static void requestForLostStandardOutput() noexcept;
};
