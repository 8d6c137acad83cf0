#pragma once

#include "RenderFailure.h"

#include <juce_core/juce_core.h>

/**
    A file written so that nobody ever sees half of it: the data goes to a hidden temporary
    file in the target's folder, which is renamed over the target only once it is complete.
    The temporary file is deleted if the output is abandoned, by an error or an interruption.
*/
class SafeOutput
{
public:
    /** Refuses a target that is one of the inputs (also through a symbolic or hard link),
        a folder, one in a missing folder, or an existing file without force.
        Throws a RenderFailure with ExitCode::output. */
    static void checkTarget (const juce::File& target, const juce::Array<juce::File>& inputs, bool force);

    /** True when both names lead to the same file on disk. */
    static bool isSameFile (const juce::File& a, const juce::File& b);

    SafeOutput (const juce::File& target, bool force);

    const juce::File& getTemporaryFile() const noexcept { return temporary.getFile(); }

    /** Renames the temporary file over the target. Throws a RenderFailure on failure. */
    void commit();

private:
    juce::File target;
    bool force;
    juce::TemporaryFile temporary;
};
