#include "WindowsText.h"

#include "OutputFolder.h"
#include "SystemFiles.h"

#include <cstring>

using namespace WindowsText;

OutputFolder::OutputFolder (const juce::File& outputFolder)
    : folder (outputFolder)
{
    // Held without FILE_SHARE_DELETE, the folder cannot be renamed, moved or removed, so
    // every name below leads into this folder until the batch ends.
    const auto opened = CreateFileW (toSystemPath (folder).c_str(), FILE_LIST_DIRECTORY,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (opened == INVALID_HANDLE_VALUE)
    {
        setErrnoFromLastError();
        throw RenderFailure { ExitCode::output, folder.getFullPathName() + ": cannot open this folder: "
                                                    + SystemFiles::describeLastError() };
    }

    native = (juce::pointer_sized_int) opened;
}

OutputFolder::~OutputFolder()
{
    CloseHandle ((HANDLE) native);
}

int OutputFolder::getDescriptor() const noexcept
{
    return -1;
}

int OutputFolder::openForReading (const juce::String& name) const
{
    return SystemFiles::openForReading (folder.getChildFile (name));
}

std::optional<FileIdentity> OutputFolder::identify (const juce::String& name) const
{
    return SystemFiles::identify (folder.getChildFile (name));
}

void OutputFolder::remove (const juce::String& name) const noexcept
{
    DeleteFileW (toSystemPath (folder.getChildFile (name)).c_str());
}

OutputFolder::RenameResult OutputFolder::rename (const juce::String& from, const juce::String& to,
                                                 bool replace) const
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails if the name exists, in one step.
    // The replacement keeps the permissions it was made with, which a new file in the folder
    // inherits; WRITE_THROUGH returns once the move is on the disk.
    const auto flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);

    if (MoveFileExW (toSystemPath (folder.getChildFile (from)).c_str(),
                     toSystemPath (folder.getChildFile (to)).c_str(), (DWORD) flags))
        return RenameResult::done;

    const auto error = GetLastError();
    errno = toErrno (error);

    if (! replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
        return RenameResult::targetExists;

    return RenameResult::failed;
}

void OutputFolder::sync() const noexcept
{
    // The move itself was written through; a folder has no buffers of its own to flush.
}
