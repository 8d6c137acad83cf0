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

TemporaryFileRegistry::Entry createTemporaryFile (const juce::File& target)
{
    auto entry = TemporaryFileRegistry::createHiddenFileBeside (target);

    if (entry.isValid())
        return entry;

    if (errno == ECANCELED)
        throw RenderFailure { ExitCode::interrupted, "interrupted" };

    throw outputError (target, "cannot make a temporary file beside it: "
                                   + juce::String (std::strerror (errno)));
}
/** Renames only if nothing has the new name, in one step, so that two renders of one new
    output cannot both succeed: RENAME_NOREPLACE, or on a file system without it a hard
    link, which cannot replace a file either. errno tells why it did not. */
bool renameWithoutReplacing (const char* from, const char* to)
{
    if (renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;

    if (link (from, to) != 0)
        return false;

    unlink (from);
    return true;
}

/** The replacement of an existing output gets the old file's owner, group and mode (the
    owner and group where the process may set them), so that --force changes who may read
    it no more than an edit in place would. */
void keepOwnerAndMode (const char* replacement, const char* existing)
{
    struct stat old {};

    if (lstat (existing, &old) != 0 || ! S_ISREG (old.st_mode))
        return;

    // The owner first: a change of owner clears the set-user and set-group bits. Where
    // neither the owner nor the group is ours to give, the replacement keeps ours, as a new
    // file would.
    if (chown (replacement, old.st_uid, old.st_gid) != 0)
        if (chown (replacement, (uid_t) -1, old.st_gid) != 0)
            errno = 0;

    chmod (replacement, old.st_mode & 07777);
}
} // namespace

SafeOutput::SafeOutput (const juce::File& targetFile, bool forceReplace)
    : target (targetFile),
      force (forceReplace),
      registration (createTemporaryFile (targetFile)),
      temporary (targetFile, registration.getFile())
{
}

void SafeOutput::commit()
{
    const auto source = getTemporaryFile().getFullPathName();
    const auto destination = target.getFullPathName();

    if (force)
    {
        keepOwnerAndMode (source.toRawUTF8(), destination.toRawUTF8());

        if (std::rename (source.toRawUTF8(), destination.toRawUTF8()) != 0)
            throw outputError (target, "could not rename " + getTemporaryFile().getFileName() + " into place: "
                                           + juce::String (std::strerror (errno)));
    }
    else if (! renameWithoutReplacing (source.toRawUTF8(), destination.toRawUTF8()))
    {
        // Another program, or another render, created the target since the plan looked.
        if (errno == EEXIST)
            throw outputError (target, "appeared while rendering; not replaced (use --force)");

        throw outputError (target, "could not rename " + getTemporaryFile().getFileName() + " into place: "
                                       + juce::String (std::strerror (errno)));
    }

    // The file itself reached the disk before the rename; the folder's new entry follows,
    // so that a crash soon after leaves either the new output or the old one.
    const auto folder = open (target.getParentDirectory().getFullPathName().toRawUTF8(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder >= 0)
    {
        fsync (folder);
        close (folder);
    }
}
