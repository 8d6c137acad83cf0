#pragma once

#include "FileIdentity.h"
#include "RenderFailure.h"

#include <juce_core/juce_core.h>

#include <optional>

/**
    The folder that outputs go to, opened once before the first job. Every job makes, reads
    back, checks and renames its file in this folder as it was opened, so that a name that
    leads to another folder by then (a folder swapped for a link during a batch) cannot
    redirect a write: through the folder's descriptor on POSIX systems; on Windows the open
    folder cannot be renamed or removed until it is closed. A failed call leaves its reason
    in errno. One implementation per platform.
*/
class OutputFolder
{
public:
    /** Throws a RenderFailure with ExitCode::output if the folder cannot be opened. */
    explicit OutputFolder (const juce::File& folder);
    ~OutputFolder();

    /** The folder's descriptor, or -1 where the system has none for folders. */
    int getDescriptor() const noexcept;
    const juce::File& getFile() const noexcept { return folder; }

    /** A new descriptor that reads the named file from its start; -1 if it cannot. */
    int openForReading (const juce::String& name) const;

    /** The file the name leads to in the folder, links followed. */
    std::optional<FileIdentity> identify (const juce::String& name) const;

    void remove (const juce::String& name) const noexcept;

    enum class RenameResult
    {
        done,
        targetExists,
        failed
    };

    /** Renames in one step. Without replacing, a name that exists is never replaced; with it,
        the new file takes the old one's place, and its owner and mode where the system has them. */
    RenameResult rename (const juce::String& from, const juce::String& to, bool replace) const;

    /** Forces the folder's entries to the disk, after a rename into it. */
    void sync() const noexcept;

private:
    juce::File folder;
    juce::pointer_sized_int native = -1; // the open folder: its descriptor, or its handle on Windows

    JUCE_DECLARE_NON_COPYABLE (OutputFolder)
};
