#pragma once

#include <juce_core/juce_core.h>

#include <exception>
#include <new>

/** The renderer's exit codes, as documented in --help and the README. */
enum class ExitCode
{
    success = 0,
    usage = 2,
    input = 3,
    output = 4,
    plugin = 5,
    resources = 6, // not enough memory, address space or open files
    interrupted = 130,
    lostOutput = 141 // stdout closed, as when a pipe's reader has gone: what SIGPIPE gave
};

/** What went wrong and where, as the single line the user sees, and the exit code it maps to. */
struct RenderFailure
{
    ExitCode code;
    juce::String message;
};

/** What an exception that is not a RenderFailure means for the file it stopped: the memory
    that the plug-in or a codec could not get (std::bad_alloc), or a fault in one of them. */
inline RenderFailure describeException (std::exception_ptr exception, const juce::String& where)
{
    const auto prefix = where.isEmpty() ? juce::String() : where + ": ";

    try
    {
        std::rethrow_exception (exception);
    }
    catch (const RenderFailure& failure)
    {
        return failure;
    }
    catch (const std::bad_alloc&)
    {
        return { ExitCode::resources, prefix + "not enough memory for this file (is there a limit, ulimit -v?)" };
    }
    catch (const std::exception& other)
    {
        return { ExitCode::plugin, prefix + "the plug-in or a library failed: " + juce::String (other.what()) };
    }
    catch (...)
    {
        return { ExitCode::plugin, prefix + "the plug-in or a library failed" };
    }
}
