#pragma once

#include "OutputFolder.h"
#include "RenderFailure.h"
#include "TemporaryFileRegistry.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <sys/types.h>

/**
    A file written so that nobody ever sees half of it: the data goes to a hidden temporary
    file in the target's folder, which is renamed over the target only once it is complete.
    Everything happens in the folder as it was opened, whatever its name leads to later.
    The temporary file is deleted if the output is abandoned, by an error or an interruption,
    and the signal handler knows it for as long as it exists. Where the target may be written
    is checked before, by BatchPlan.
*/
class SafeOutput
{
public:
    /** Tells whether a file (device, inode) is an input of the run, by its name; empty if not. */
    using InputFinder = std::function<juce::String (dev_t, ino_t)>;

    /** Makes the empty temporary file in the folder, which holds the target. Throws a
        RenderFailure with ExitCode::output if it cannot, or with ExitCode::interrupted once
        the program is ending. */
    SafeOutput (const OutputFolder& folder, const juce::File& target, bool force);

    /** Removes the temporary file unless it was committed. */
    ~SafeOutput();

    /** Its path, for messages. */
    const juce::File& getTemporaryFile() const noexcept { return registration.getFile(); }

    /** The temporary file, open for writing; the caller closes it. */
    int takeDescriptor() noexcept { return std::exchange (descriptor, -1); }

    /** A new descriptor that reads the temporary file from its start; -1 if it cannot. */
    int openForReading() const;

    /** Writes the whole block to the temporary file and forces it to the disk. */
    void writeAll (const void* data, size_t size);

    /** Renames the temporary file over the target, unless what the target's name leads to
        is an input by then. Throws a RenderFailure on failure. */
    void commit (const InputFinder& findInput = {});

private:
    juce::String temporaryName() const { return getTemporaryFile().getFileName(); }

    const OutputFolder& folder;
    juce::File target;
    bool force;
    int descriptor = -1;
    bool committed = false;
    TemporaryFileRegistry::Entry registration;

    JUCE_DECLARE_NON_COPYABLE (SafeOutput)
};
