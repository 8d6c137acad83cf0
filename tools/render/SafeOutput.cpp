#include "SafeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
RenderFailure outputError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::output, file.getFullPathName() + ": " + reason };
}
} // namespace

bool SafeOutput::isSameFile (const juce::File& a, const juce::File& b)
{
    // Device and inode numbers see through symbolic links, hard links and odd spellings alike.
    struct stat first {}, second {};

    if (stat (a.getFullPathName().toRawUTF8(), &first) != 0)
        return false;

    if (stat (b.getFullPathName().toRawUTF8(), &second) != 0)
        return false;

    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void SafeOutput::checkTarget (const juce::File& target, const juce::Array<juce::File>& inputs, bool force)
{
    for (const auto& input : inputs)
        if (target == input || isSameFile (target, input))
            throw outputError (target,
                               "is the input " + input.getFullPathName() + "; the input is never written");

    if (target.isDirectory())
        throw outputError (target, "is a folder");

    if (! target.getParentDirectory().isDirectory())
        throw outputError (target, "its folder does not exist");

    if (target.existsAsFile() && ! force)
        throw outputError (target, "already exists; --force replaces it");
}

SafeOutput::SafeOutput (const juce::File& targetFile, bool forceReplace)
    : target (targetFile),
      force (forceReplace),
      temporary (targetFile, juce::TemporaryFile::useHiddenFile)
{
}

void SafeOutput::commit()
{
    // Looked at again now: another program may have created the target since the start.
    if (target.existsAsFile() && ! force)
        throw outputError (target, "appeared while rendering; --force replaces it");

    if (! temporary.overwriteTargetFileWithTemporary())
        throw outputError (target, "could not rename " + getTemporaryFile().getFileName() + " into place");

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
