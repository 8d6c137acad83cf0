#pragma once

#include "RenderFailure.h"

#include <juce_core/juce_core.h>

/**
    The folder that outputs go to, opened once before the first job. Every job makes, reads
    back, checks and renames its file in this folder through the descriptor, so that a name
    that leads to another folder by then (a folder swapped for a link during a batch) cannot
    redirect a write.
*/
class OutputFolder
{
public:
    /** Throws a RenderFailure with ExitCode::output if the folder cannot be opened. */
    explicit OutputFolder (const juce::File& folder);
    ~OutputFolder();

    int getDescriptor() const noexcept { return descriptor; }
    const juce::File& getFile() const noexcept { return folder; }

    /** Forces the folder's entries to the disk, after a rename into it. */
    void sync() const noexcept;

private:
    juce::File folder;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (OutputFolder)
};
