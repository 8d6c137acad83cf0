#include "SafeOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
RenderFailure outputError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::output, file.getFullPathName() + ": " + reason };
}

juce::String systemError()
{
    return juce::String (std::strerror (errno));
}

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

SafeOutput::SafeOutput (const OutputFolder& outputFolder, const juce::File& targetFile, bool forceReplace)
    : folder (outputFolder),
      target (targetFile),
      force (forceReplace),
      registration (TemporaryFileRegistry::createHiddenFileIn (outputFolder.getDescriptor(), targetFile, descriptor))
{
    if (registration.isValid())
        return;

    if (errno == ECANCELED)
        throw RenderFailure { ExitCode::interrupted, "interrupted" };

    throw outputError (target, "cannot make a temporary file beside it: " + systemError());
}

SafeOutput::~SafeOutput()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (! committed)
        unlinkat (folder.getDescriptor(), temporaryName().toRawUTF8(), 0);
}

int SafeOutput::openForReading() const
{
    return openat (folder.getDescriptor(), temporaryName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

void SafeOutput::writeAll (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (descriptor, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            throw outputError (target, "cannot write " + temporaryName() + " beside it: " + systemError());

        bytes += written;
        size -= (size_t) written;
    }

    if (::fsync (descriptor) != 0)
        throw outputError (target, "writing to the disk failed (" + systemError() + ")");
}

void SafeOutput::commit (const InputFinder& findInput)
{
    const auto dir = folder.getDescriptor();
    const auto source = temporaryName();
    const auto name = target.getFileName();

    // The plan checked the names; this is the folder as it is now. An input that has come
    // to be where the output goes keeps its bytes.
    if (struct stat there {}; findInput != nullptr && fstatat (dir, name.toRawUTF8(), &there, 0) == 0)
        if (const auto input = findInput (there.st_dev, there.st_ino); input.isNotEmpty())
            throw outputError (target, "is the input " + input + " by now; the input is never written");

    if (force)
    {
        keepOwnerAndMode (dir, source.toRawUTF8(), name.toRawUTF8());

        if (renameat (dir, source.toRawUTF8(), dir, name.toRawUTF8()) != 0)
            throw outputError (target, "could not rename " + source + " into place: " + systemError());
    }
    else if (! renameWithoutReplacing (dir, source.toRawUTF8(), name.toRawUTF8()))
    {
        // Another program, or another render, created the target since the plan looked.
        if (errno == EEXIST)
            throw outputError (target, "appeared while rendering; not replaced (use --force)");

        throw outputError (target, "could not rename " + source + " into place: " + systemError());
    }

    committed = true;

    // The file itself reached the disk before the rename; the folder's new entry follows,
    // so that a crash soon after leaves either the new output or the old one.
    folder.sync();
}
