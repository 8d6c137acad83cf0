#pragma once

#include <juce_core/juce_core.h>

/**
    The paths of the hidden temporary files that exist at this moment, kept where a signal
    handler can reach them: fixed slots of plain bytes, claimed and released through atomics,
    so that the handler can delete every one of them without allocating or locking.
    A folder the program made can be listed too; it is removed only if it is empty.
*/
class TemporaryFileRegistry
{
public:
    /** A registered path, released when this is destroyed: delete or rename the file first. */
    class Entry
    {
    public:
        Entry() = default;
        Entry (Entry&& other) noexcept;
        Entry& operator= (Entry&& other) noexcept;
        ~Entry();

        const juce::File& getFile() const noexcept { return file; }
        bool isValid() const noexcept { return slot >= 0; }

    private:
        friend class TemporaryFileRegistry;
        Entry (int slotIndex, const juce::File& registeredFile)
            : slot (slotIndex),
              file (registeredFile)
        {
        }
        void release() noexcept;

        int slot = -1;
        juce::File file;
    };

    /** Makes an empty hidden file in the open folder that holds the target,
        ".NAME_tempXXXXXXXX.EXT" with a name no other file has, registered before it exists
        and removed from that folder by the handler, whatever its name leads to by then.
        descriptor gets the file, open for reading and writing. Returns an invalid entry and
        sets errno if it cannot, to ECANCELED once the program is ending on a second signal. */
    static Entry createHiddenFileIn (int folder, const juce::File& target, int& descriptor);

    /** Lists a folder that is to go if it is empty when the program ends on a signal. */
    static Entry registerFolder (const juce::File& folder);

    /** The bytes that the temporary file's name has beyond the target's. */
    static int getAddedNameLength() noexcept;

    /** Async-signal-safe: deletes every registered file, then every registered folder that is
        empty. Once this has begun no file is made any more. */
    static void removeAllFromSignalHandler() noexcept;
};
