#include "SafeOutput.h"

#include "SystemFiles.h"

#include <cerrno>

namespace
{
RenderFailure outputError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::output, file.getFullPathName() + ": " + reason };
}

juce::String systemError()
{
    return SystemFiles::describeLastError();
}
} // namespace

SafeOutput::SafeOutput (const OutputFolder& outputFolder, const juce::File& targetFile, bool forceReplace)
    : folder (outputFolder),
      target (targetFile),
      force (forceReplace),
      registration (TemporaryFileRegistry::createHiddenFileIn (outputFolder, targetFile, descriptor))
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
        SystemFiles::close (descriptor);

    if (! committed)
        folder.remove (temporaryName());
}

int SafeOutput::openForReading() const
{
    return folder.openForReading (temporaryName());
}

void SafeOutput::writeAll (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = SystemFiles::write (descriptor, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            throw outputError (target, "cannot write " + temporaryName() + " beside it: " + systemError());

        bytes += written;
        size -= (size_t) written;
    }

    if (! SystemFiles::syncToDisk (descriptor))
        throw outputError (target, "writing to the disk failed (" + systemError() + ")");
}

void SafeOutput::commit (const InputFinder& findInput)
{
    const auto source = temporaryName();
    const auto name = target.getFileName();

    // The plan checked the names; this is the folder as it is now. An input that has come
    // to be where the output goes keeps its bytes.
    if (findInput != nullptr)
        if (const auto there = folder.identify (name))
            if (const auto input = findInput (*there); input.isNotEmpty())
                throw outputError (target, "is the input " + input + " by now; the input is never written");

    switch (folder.rename (source, name, force))
    {
        case OutputFolder::RenameResult::done:
            break;

        // Another program, or another render, created the target since the plan looked.
        case OutputFolder::RenameResult::targetExists:
            throw outputError (target, "appeared while rendering; not replaced (use --force)");

        case OutputFolder::RenameResult::failed:
            throw outputError (target, "could not rename " + source + " into place: " + systemError());
    }

    committed = true;

    // The file itself reached the disk before the rename; the folder's new entry follows,
    // so that a crash soon after leaves either the new output or the old one.
    folder.sync();
}
