#include "OutputFolder.h"

#include "SystemFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Renames within the folder only if nothing has the new name, in one step, so that two
    renders of one new output cannot both succeed: RENAME_NOREPLACE, or on a file system
    without it a hard link, which cannot replace a file either. errno tells why it did not. */
bool renameWithoutReplacing (int folder, const char* from, const char* to)
{
    if (renameat2 (folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;

    if (linkat (folder, from, folder, to, 0) != 0)
        return false;

    unlinkat (folder, from, 0);
    return true;
}

/** The replacement of an existing output gets the old file's owner, group and mode (the
    owner and group where the process may set them), so that --force changes who may read
    it no more than an edit in place would. */
void keepOwnerAndMode (int folder, const char* replacement, const char* existing)
{
    struct stat old {};

    if (fstatat (folder, existing, &old, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (old.st_mode))
        return;

    // The owner first: a change of owner clears the set-user and set-group bits. Where
    // neither the owner nor the group is ours to give, the replacement keeps ours, as a new
    // file would.
    if (fchownat (folder, replacement, old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        if (fchownat (folder, replacement, (uid_t) -1, old.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
            errno = 0;

    fchmodat (folder, replacement, old.st_mode & 07777, 0);
}
} // namespace

OutputFolder::OutputFolder (const juce::File& outputFolder)
    : folder (outputFolder)
{
    native = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (native < 0)
        throw RenderFailure { ExitCode::output, folder.getFullPathName() + ": cannot open this folder: "
                                                    + juce::String (std::strerror (errno)) };
}

OutputFolder::~OutputFolder()
{
    ::close (getDescriptor());
}

int OutputFolder::getDescriptor() const noexcept
{
    return (int) native;
}

int OutputFolder::openForReading (const juce::String& name) const
{
    return openat (getDescriptor(), name.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<FileIdentity> OutputFolder::identify (const juce::String& name) const
{
    struct stat there {};

    if (fstatat (getDescriptor(), name.toRawUTF8(), &there, 0) != 0)
        return {};

    return FileIdentity { (juce::uint64) there.st_dev, (juce::uint64) there.st_ino };
}

void OutputFolder::remove (const juce::String& name) const noexcept
{
    unlinkat (getDescriptor(), name.toRawUTF8(), 0);
}

OutputFolder::RenameResult OutputFolder::rename (const juce::String& from, const juce::String& to,
                                                 bool replace) const
{
    const auto descriptor = getDescriptor();

    if (replace)
    {
        keepOwnerAndMode (descriptor, from.toRawUTF8(), to.toRawUTF8());
        return renameat (descriptor, from.toRawUTF8(), descriptor, to.toRawUTF8()) == 0 ? RenameResult::done
                                                                                          : RenameResult::failed;
    }

    if (renameWithoutReplacing (descriptor, from.toRawUTF8(), to.toRawUTF8()))
        return RenameResult::done;

    return errno == EEXIST ? RenameResult::targetExists : RenameResult::failed;
}

void OutputFolder::sync() const noexcept
{
    ::fsync (getDescriptor());
}
