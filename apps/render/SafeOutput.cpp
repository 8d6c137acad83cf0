#include "SafeOutput.h"

#include <cerrno>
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
