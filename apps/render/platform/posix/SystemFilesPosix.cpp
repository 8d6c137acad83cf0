#include "SystemFiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String describeKind (mode_t mode)
{
    if (S_ISCHR (mode))
        return "a character device";

    if (S_ISBLK (mode))
        return "a block device";

    if (S_ISFIFO (mode))
        return "a FIFO";

    if (S_ISSOCK (mode))
        return "a socket";

    return "no regular file";
}

SystemFiles::Status statusOf (const struct stat& info)
{
    SystemFiles::Status status;
    status.exists = true;
    status.folder = S_ISDIR (info.st_mode);
    status.regular = S_ISREG (info.st_mode);
    status.size = (juce::int64) info.st_size;

    if (! status.folder && ! status.regular)
        status.kind = describeKind (info.st_mode);

    return status;
}
} // namespace

const int SystemFiles::noFolder = AT_FDCWD;

SystemFiles::Status SystemFiles::getStatus (const juce::File& file)
{
    struct stat info {};

    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return statusOf (info);
}

bool SystemFiles::getStatus (int descriptor, Status& status)
{
    struct stat info {};

    if (fstat (descriptor, &info) != 0)
        return false;

    status = statusOf (info);
    return true;
}

std::optional<FileIdentity> SystemFiles::identify (const juce::File& file)
{
    struct stat info {};

    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return FileIdentity { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
}

bool SystemFiles::nameIsTaken (const juce::File& file)
{
    struct stat entry {};
    return lstat (file.getFullPathName().toRawUTF8(), &entry) == 0;
}

juce::String SystemFiles::checkFolderIsWritable (const juce::File& folder)
{
    if (access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return describeLastError();

    return {};
}

int SystemFiles::measureName (const juce::String& name)
{
    return (int) name.getNumBytesAsUTF8();
}

int SystemFiles::getMaximumNameLength (const juce::File& folder)
{
    const auto folderMaximum = pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    return folderMaximum > 0 ? (int) folderMaximum : NAME_MAX;
}

juce::String SystemFiles::getNameLengthUnit()
{
    return "bytes";
}

int SystemFiles::measurePath (const juce::String& path)
{
    return (int) path.getNumBytesAsUTF8();
}

int SystemFiles::getMaximumPathLength()
{
    return PATH_MAX;
}

juce::String SystemFiles::describeReservedName (const juce::String&)
{
    return {};
}

int SystemFiles::openForReading (const juce::File& file)
{
    return open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

SNDFILE* SystemFiles::openSoundFile (const juce::File& file, SF_INFO& info)
{
    return sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
}

long long SystemFiles::read (int descriptor, void* data, size_t size)
{
    return (long long) ::read (descriptor, data, size);
}

long long SystemFiles::write (int descriptor, const void* data, size_t size)
{
    return (long long) ::write (descriptor, data, size);
}

bool SystemFiles::syncToDisk (int descriptor)
{
    return ::fsync (descriptor) == 0;
}

void SystemFiles::startWriteBack (int descriptor)
{
    sync_file_range (descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool SystemFiles::close (int descriptor)
{
    return ::close (descriptor) == 0;
}

juce::String SystemFiles::describeError (int errorNumber)
{
    return juce::String (std::strerror (errorNumber));
}

int SystemFiles::getRegistryFolder (int folderDescriptor)
{
    return folderDescriptor;
}

juce::String SystemFiles::getRegistryPath (const juce::File& folder, const juce::String& name)
{
    return name.isEmpty() ? folder.getFullPathName() : name;
}

int SystemFiles::createNewFile (int registryFolder, const char* registryPath)
{
    return openat (registryFolder, registryPath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

void SystemFiles::removeFromHandler (int registryFolder, const char* registryPath, bool isFolder) noexcept
{
    unlinkat (registryFolder, registryPath, isFolder ? AT_REMOVEDIR : 0);
}

void SystemFiles::pauseFromHandler() noexcept
{
    const timespec pause { 0, 1000000 };
    nanosleep (&pause, nullptr);
}
static_assert (PATH_MAX <= 4096, "the registry of temporary files holds paths of 4096 bytes");
