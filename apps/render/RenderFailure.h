#pragma once

#include <juce_core/juce_core.h>

/** The renderer's exit codes, as documented in --help and the README. */
enum class ExitCode
{
    success = 0,
    usage = 2,
    input = 3,
    output = 4,
    plugin = 5,
    interrupted = 130,
    lostOutput = 141 // stdout closed, as when a pipe's reader has gone: what SIGPIPE gave
};

/** What went wrong and where, as the single line the user sees, and the exit code it maps to. */
struct RenderFailure
{
    ExitCode code;
    juce::String message;
};
