#pragma once

#include "RenderOptions.h"

/**
    One run of the program after its arguments have been read: loads the module, resolves
    the settings, answers --list-params and --save-state, checks every job before any is
    started, then renders the jobs on a thread pool while the main thread serves as the
    message thread that the VST3 calls need.
*/
class RenderSession
{
public:
    explicit RenderSession (const RenderOptions& options);

    /** Runs on the main thread, which must be JUCE's message thread. Throws a RenderFailure
        for anything that stops the run before the first job starts. */
    ExitCode run();

private:
    const RenderOptions& options;
};
