#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

/**
    The built quendrix-render, started as a user starts it: its own process, arguments passed
    straight to it (no shell), stdin from /dev/null (or a descriptor given), stdout and stderr
    captured. stderr, and stdout with it, can be put on a pseudo-terminal instead, to see what
    a user at a terminal sees.
*/
class RendererProcess
{
public:
    struct Options
    {
        std::vector<std::string> environment; // "NAME=value" entries added to or replacing the test's own
        bool stderrOnTerminal = false;
        bool stdoutOnTerminal = false; // on the same terminal as stderr, as at a shell prompt
        bool stdoutClosed = false;     // a pipe whose reader has gone, as in "... | head"
        std::string executable = {};   // another copy of the renderer to run; the built one if empty
        std::vector<std::string> launcher = {}; // a command the renderer runs under, e.g. prlimit and its limits
        int standardInput = -1;        // a descriptor to read as stdin (a pipe's end); /dev/null if -1
    };

    RendererProcess (const std::vector<std::string>& arguments, const Options& options);

    /** Kills the program if it is still running. */
    ~RendererProcess();

    void sendSignal (int signal);

    pid_t getProcessId() const noexcept { return pid; }

    /** Waits for the program to end; false if it is still running after the timeout. */
    bool waitForExit (std::chrono::milliseconds timeout);

    /** The exit status, or 128 + the signal's number if a signal ended it. */
    int getExitCode() const { return exitCode; }

    std::string getStandardOutput() const;
    std::string getStandardError() const;

private:
    void drainTerminal();

    pid_t pid = -1;
    int exitCode = -1;
    std::string outputPath, errorPath;
    int terminal = -1;
    std::string terminalText;
};

struct RenderResult
{
    int exitCode;
    std::string standardOutput, standardError;
};

/** Runs the renderer to its end; a program still running after the timeout is killed and
    reported as exit code -1. */
RenderResult runRenderer (const std::vector<std::string>& arguments,
                          const RendererProcess::Options& options = {},
                          std::chrono::seconds timeout = std::chrono::seconds (60));
