#include "SystemFiles.h"

#include <mpg123.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

/** libsndfile makes its MP3 decoders itself and offers no way to quiet them, and mpg123
    prints its warnings about damaged files on stderr, between the renderer's own lines.
    Defined here, this function comes before mpg123's own for every caller in the program
    (the dynamic linker looks in the program first), and makes each decoder a quiet one;
    libsndfile still learns of every failure from mpg123's return codes. */
extern "C" mpg123_handle* mpg123_new (const char* decoder, int* error)
{
    using Create = mpg123_handle* (*) (const char*, int*);
    static const auto create = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "mpg123_new"));

    if (create == nullptr)
    {
        if (error != nullptr)
            *error = MPG123_ERR;

        return nullptr;
    }

    auto* made = create (decoder, error);

    if (made != nullptr)
        mpg123_param2 (made, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);

    return made;
}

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

std::optional<FileIdentity> SystemFiles::identify (int descriptor)
{
    struct stat info {};

    if (fstat (descriptor, &info) != 0)
        return {};

    return FileIdentity { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
}

bool SystemFiles::canRead (const juce::File& file)
{
    return access (file.getFullPathName().toRawUTF8(), R_OK) == 0;
}

bool SystemFiles::readsStreams()
{
    return true;
}

juce::File SystemFiles::getStandardInput()
{
    return juce::File ("/dev/stdin");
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
    // Without O_NONBLOCK, opening a FIFO that nobody writes to would wait, deaf to signals.
    return open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

long long SystemFiles::read (int descriptor, void* data, size_t size)
{
    return (long long) ::read (descriptor, data, size);
}

long long SystemFiles::readAt (int descriptor, void* data, size_t size, juce::int64 position)
{
    return (long long) pread (descriptor, data, size, (off_t) position);
}

juce::int64 SystemFiles::getPosition (int descriptor)
{
    return (juce::int64) lseek (descriptor, 0, SEEK_CUR);
}

int SystemFiles::duplicate (int descriptor)
{
    return fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
}

void SystemFiles::makeBlocking (int descriptor)
{
    fcntl (descriptor, F_SETFL, fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
}

bool SystemFiles::isTerminal (int descriptor)
{
    return isatty (descriptor) == 1;
}

int SystemFiles::waitForBytes (int descriptor, int milliseconds)
{
    pollfd entry { descriptor, POLLIN, 0 };
    const auto ready = poll (&entry, 1, milliseconds);
    return ready < 0 && errno == EINTR ? 0 : ready;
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
