#include "TemporaryFileRegistry.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace
{
enum SlotState : int
{
    freeSlot,
    claimedSlot,
    fileSlot,
    folderSlot,
    removingSlot // taken by the signal handler; never freed again, as the program is ending
};

struct Slot
{
    std::atomic<int> state { freeSlot };
    int folder = AT_FDCWD; // what a file's path is relative to
    char path[PATH_MAX];
};

// More than can exist at once: one file per job thread (at most 256), the preset and the folder.
Slot slots[320];
std::atomic<bool> ending { false };
std::atomic<int> creating { 0 };

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the registry is read from a signal handler");

constexpr int hexDigits = 8;

int claimSlot (const std::string& path, int folder, SlotState kind)
{
    if (path.size() >= PATH_MAX)
    {
        errno = ENAMETOOLONG;
        return -1;
    }

    for (int i = 0; i < (int)std::size (slots); ++i)
    {
        auto expected = (int)freeSlot;

        if (slots[i].state.compare_exchange_strong (expected, claimedSlot))
        {
            std::memcpy (slots[i].path, path.c_str(), path.size() + 1);
            slots[i].folder = folder;
            slots[i].state.store (kind);
            return i;
        }
    }

    errno = EMFILE;
    return -1;
}

void releaseSlot (int slot) noexcept
{
    if (slot < 0)
        return;

    // Never under the handler's feet: its path must not change while it is being deleted.
    auto state = slots[slot].state.load();

    while (state != removingSlot && ! slots[slot].state.compare_exchange_weak (state, freeSlot))
    {
    }
}

/** Takes every slot of the kind away from its owner and removes what it names. */
void removeAll (SlotState kind) noexcept
{
    for (auto& slot : slots)
    {
        auto expected = (int)kind;

        if (slot.state.compare_exchange_strong (expected, removingSlot))
            unlinkat (slot.folder, slot.path, kind == folderSlot ? AT_REMOVEDIR : 0);
    }
}
} // namespace

TemporaryFileRegistry::Entry::Entry (Entry&& other) noexcept
    : slot (std::exchange (other.slot, -1)),
      file (std::move (other.file))
{
}

TemporaryFileRegistry::Entry& TemporaryFileRegistry::Entry::operator= (Entry&& other) noexcept
{
    release();
    slot = std::exchange (other.slot, -1);
    file = std::move (other.file);
    return *this;
}

TemporaryFileRegistry::Entry::~Entry()
{
    release();
}

void TemporaryFileRegistry::Entry::release() noexcept
{
    releaseSlot (std::exchange (slot, -1));
}

int TemporaryFileRegistry::getAddedNameLength() noexcept
{
    return (int)std::strlen ("."
                             "_temp")
           + hexDigits;
}

TemporaryFileRegistry::Entry TemporaryFileRegistry::createHiddenFileIn (int folder, const juce::File& target,
                                                                       int& descriptor)
{
    juce::Random random;
    descriptor = -1;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = "." + target.getFileNameWithoutExtension() + "_temp"
                          + juce::String::toHexString (random.nextInt()).paddedLeft ('0', hexDigits)
                          + target.getFileExtension();
        const auto slot = claimSlot (name.toStdString(), folder, fileSlot);

        if (slot < 0)
            return {};

        // Counted while the file is being made, so that a handler that has begun removing
        // waits for it instead of missing a file made just after it looked.
        ++creating;

        if (ending.load())
        {
            --creating;
            releaseSlot (slot);
            errno = ECANCELED;
            return {};
        }

        const auto fd = openat (folder, slots[slot].path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const auto error = errno;
        --creating;

        if (fd >= 0)
        {
            descriptor = fd;
            return { slot, target.getSiblingFile (name) };
        }

        releaseSlot (slot);
        errno = error;

        if (error != EEXIST)
            return {};
    }

    return {};
}

TemporaryFileRegistry::Entry TemporaryFileRegistry::registerFolder (const juce::File& folder)
{
    const auto slot = claimSlot (folder.getFullPathName().toStdString(), AT_FDCWD, folderSlot);
    return slot < 0 ? Entry() : Entry (slot, folder);
}

void TemporaryFileRegistry::removeAllFromSignalHandler() noexcept
{
    ending.store (true);

    // A file being made on another thread exists within microseconds. A second at most is
    // spent waiting, in case the handler has interrupted the very thread that is making it,
    // which can then make nothing more.
    for (int i = 0; i < 1000 && creating.load() > 0; ++i)
    {
        const timespec pause { 0, 1000000 };
        nanosleep (&pause, nullptr);
    }

    removeAll (fileSlot);
    removeAll (folderSlot);
}
