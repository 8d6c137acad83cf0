#pragma once

#include "FileIdentity.h"

#include <juce_core/juce_core.h>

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

    /** The open file; empty with errno set if it cannot be known. */
    static std::optional<FileIdentity> identify (int descriptor);

    /** True if the file could be opened for reading. */
    static bool canRead (const juce::File& file);

    /** True where pipes, FIFOs and devices can be read as streams (POSIX systems); on
        Windows only regular files are read. */
    static bool readsStreams();

    /** What "-" reads: /dev/stdin, or nothing where standard input is not read. */
    static juce::File getStandardInput();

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

    /** Reads at most size bytes; -1 and errno on failure. */
    static long long read (int descriptor, void* data, size_t size);

    /** Reads at most size bytes at the position, which stays where it was for every other
        descriptor of the open file (a duplicate's included); -1 on failure. */
    static long long readAt (int descriptor, void* data, size_t size, juce::int64 position);

    /** Where the next read starts, -1 on failure. */
    static juce::int64 getPosition (int descriptor);

    /** A second descriptor of the same open file, which shares its position; -1 and errno. */
    static int duplicate (int descriptor);

    /** Reads wait for data from now on (undoes the opening's not waiting). */
    static void makeBlocking (int descriptor);

    /** True when the descriptor is a terminal (a console). */
    static bool isTerminal (int descriptor);

    /** Waits at most the time for a stream to have bytes, its end or an error: 1 when it has,
        0 when the time ran out or a signal came, -1 and errno on failure. */
    static int waitForBytes (int descriptor, int milliseconds);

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
