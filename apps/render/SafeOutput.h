#pragma once

#include "RenderFailure.h"
#include "TemporaryFileRegistry.h"

#include <juce_core/juce_core.h>

/**
    A file written so that nobody ever sees half of it: the data goes to a hidden temporary
    file in the target's folder, which is renamed over the target only once it is complete.
    The temporary file is deleted if the output is abandoned, by an error or an interruption,
    and the signal handler knows it for as long as it exists. Where the target may be written
    is checked before, by BatchPlan.
*/
class SafeOutput
{
public:
    /** Makes the empty temporary file. Throws a RenderFailure with ExitCode::output if it
        cannot, or with ExitCode::interrupted once the program is ending. */
    SafeOutput (const juce::File& target, bool force);

    const juce::File& getTemporaryFile() const noexcept { return temporary.getFile(); }

    /** Renames the temporary file over the target. Throws a RenderFailure on failure. */
    void commit();

private:
    juce::File target;
    bool force;
    // Before the temporary file, so that it is released after the file is gone.
    TemporaryFileRegistry::Entry registration;
    juce::TemporaryFile temporary;
};
