#pragma once

#include "FileIdentity.h"

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <optional>

/**
    The file system calls of the renderer, one implementation per platform. Files are held
    as C runtime descriptors everywhere, which libsndfile's sf_open_fd takes. A failed call
    leaves its reason in errno, translated from the system's own code where that differs.
*/
class SystemFiles
{
public:
    /** What a name leads to, links followed. */
    struct Status
    {
        bool exists = false;
        bool folder = false;
        bool regular = false;
        juce::int64 size = 0;
        juce::String kind; // for what is neither: "a character device", "a FIFO", ...
    };

    static Status getStatus (const juce::File& file);

    /** The status of an open file. False with errno set if it cannot be read. */
    static bool getStatus (int descriptor, Status& status);

    /** The file a name leads to, links followed, if there is one. */
    static std::optional<FileIdentity> identify (const juce::File& file);

    /** True if anything has the name, also a link that leads nowhere. */
    static bool nameIsTaken (const juce::File& file);

    /** Empty if files can be made in the folder, else the reason. */
    static juce::String checkFolderIsWritable (const juce::File& folder);

    /** A name's length in the unit the file system limits it in, and that limit for the folder. */
    static int measureName (const juce::String& name);
    static int getMaximumNameLength (const juce::File& folder);
    static juce::String getNameLengthUnit();

    /** A full path's length in the same unit, and the limit. */
    static int measurePath (const juce::String& path);
    static int getMaximumPathLength();

    /** Why the system cannot have a file of this name wherever it goes ("CON" on Windows);
        empty if it can. */
    static juce::String describeReservedName (const juce::String& name);

    /** Opens a file for reading without waiting for a writer (a FIFO); -1 and errno if it cannot. */
    static int openForReading (const juce::File& file);

    /** libsndfile's sf_open for reading, with the name as the system spells it. */
    static SNDFILE* openSoundFile (const juce::File& file, SF_INFO& info);

    /** Reads at most size bytes; -1 and errno on failure. */
    static long long read (int descriptor, void* data, size_t size);

    /** Writes at most size bytes; -1 and errno on failure. */
    static long long write (int descriptor, const void* data, size_t size);

    /** Forces the file's data to the disk. */
    static bool syncToDisk (int descriptor);

    /** Hands what has been written to the disk, without waiting for it. */
    static void startWriteBack (int descriptor);

    static bool close (int descriptor);

    /** The text for errno's reason. */
    static juce::String describeError (int errorNumber);
    static juce::String describeLastError() { return describeError (errno); }

    //==============================================================================
    // For the registry of temporary files, whose removal runs in a signal handler.

    /** A name's place as the registry keeps it: the folder's descriptor where the system has
        them and the name within it, or no folder (noFolder) and the full path. */
    static int getRegistryFolder (int folderDescriptor);
    static juce::String getRegistryPath (const juce::File& folder, const juce::String& name);
    static const int noFolder;

    /** Makes a new, empty file that no other has the name of, open for reading and writing;
        -1 and errno (EEXIST if the name is taken). */
    static int createNewFile (int registryFolder, const char* registryPath);

    /** Async-signal-safe: removes the file, or the folder if it is empty. */
    static void removeFromHandler (int registryFolder, const char* registryPath, bool isFolder) noexcept;

    /** Async-signal-safe: a pause of about a millisecond. */
    static void pauseFromHandler() noexcept;
};
