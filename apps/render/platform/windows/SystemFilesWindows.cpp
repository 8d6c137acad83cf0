#include "WindowsText.h"

#include "SystemFiles.h"

#include <mpg123.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <io.h>

using namespace WindowsText;

/** libsndfile makes its MP3 decoders itself and offers no way to quiet them, and mpg123
    prints its warnings about damaged files on stderr, between the renderer's own lines.
    The static libraries are linked with --wrap=mpg123_new, so that libsndfile's calls come
    here; each decoder is made a quiet one, and libsndfile still learns of every failure
    from mpg123's return codes. */
extern "C" mpg123_handle* __real_mpg123_new (const char* decoder, int* error);

extern "C" mpg123_handle* __wrap_mpg123_new (const char* decoder, int* error)
{
    auto* made = __real_mpg123_new (decoder, error);

    if (made != nullptr)
        mpg123_param2 (made, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);

    return made;
}

namespace
{
/** A handle that can only ask about the file, links followed; a folder opens too. */
HANDLE openToQuery (const juce::File& file)
{
    return CreateFileW (toSystemPath (file).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool statusOf (HANDLE handle, SystemFiles::Status& status)
{
    status = {};

    switch (GetFileType (handle))
    {
        case FILE_TYPE_CHAR:
            status.exists = true;
            status.kind = "a character device";
            return true;

        case FILE_TYPE_PIPE:
            status.exists = true;
            status.kind = "a pipe";
            return true;

        case FILE_TYPE_DISK:
            break;

        default:
            if (GetLastError() != NO_ERROR)
            {
                setErrnoFromLastError();
                return false;
            }

            status.exists = true;
            status.kind = "no regular file";
            return true;
    }

    BY_HANDLE_FILE_INFORMATION info {};

    if (! GetFileInformationByHandle (handle, &info))
    {
        setErrnoFromLastError();
        return false;
    }

    status.exists = true;
    status.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = ! status.folder;
    status.size = (juce::int64) (((juce::uint64) info.nFileSizeHigh << 32) | info.nFileSizeLow);
    return true;
}

/** The names Windows keeps for devices, in every folder and with any extension. */
bool isDeviceName (juce::String name)
{
    name = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

    for (const auto* device : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" })
        if (name == device)
            return true;

    if (name.length() == 4 && (name.startsWith ("COM") || name.startsWith ("LPT")))
    {
        const auto last = name.getLastCharacter();
        return (last >= '0' && last <= '9') || last == 0xb9 || last == 0xb2 || last == 0xb3;
    }

    return false;
}
} // namespace

const int SystemFiles::noFolder = -1;

SystemFiles::Status SystemFiles::getStatus (const juce::File& file)
{
    const auto handle = openToQuery (file);

    if (handle == INVALID_HANDLE_VALUE)
        return {};

    Status status;
    const auto known = statusOf (handle, status);
    CloseHandle (handle);
    return known ? status : Status {};
}

bool SystemFiles::getStatus (int descriptor, Status& status)
{
    const auto handle = (HANDLE) _get_osfhandle (descriptor);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    return statusOf (handle, status);
}

std::optional<FileIdentity> SystemFiles::identify (const juce::File& file)
{
    const auto handle = openToQuery (file);

    if (handle == INVALID_HANDLE_VALUE)
        return {};

    BY_HANDLE_FILE_INFORMATION info {};
    const auto known = GetFileInformationByHandle (handle, &info) != 0;
    CloseHandle (handle);

    if (! known)
        return {};

    return FileIdentity { (juce::uint64) info.dwVolumeSerialNumber,
                          ((juce::uint64) info.nFileIndexHigh << 32) | info.nFileIndexLow };
}

std::optional<FileIdentity> SystemFiles::identify (int descriptor)
{
    BY_HANDLE_FILE_INFORMATION info {};

    if (! GetFileInformationByHandle ((HANDLE) _get_osfhandle (descriptor), &info))
    {
        setErrnoFromLastError();
        return {};
    }

    return FileIdentity { (juce::uint64) info.dwVolumeSerialNumber,
                          ((juce::uint64) info.nFileIndexHigh << 32) | info.nFileIndexLow };
}

bool SystemFiles::canRead (const juce::File& file)
{
    const auto descriptor = openForReading (file);

    if (descriptor < 0)
        return false;

    close (descriptor);
    return true;
}

bool SystemFiles::readsStreams()
{
    // Windows has no FIFOs, and a pipe's reads there cannot be made to end on Ctrl-C.
    return false;
}

juce::File SystemFiles::getStandardInput()
{
    return {};
}

bool SystemFiles::nameIsTaken (const juce::File& file)
{
    // The attributes of the name itself: a link's own, even if it leads nowhere.
    return GetFileAttributesW (toSystemPath (file).c_str()) != INVALID_FILE_ATTRIBUTES;
}

juce::String SystemFiles::checkFolderIsWritable (const juce::File& folder)
{
    // Opening the folder for adding files asks its access list, as making one would.
    const auto handle = CreateFileW (toSystemPath (folder).c_str(), FILE_ADD_FILE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
    {
        setErrnoFromLastError();
        return describeLastError();
    }

    CloseHandle (handle);
    return {};
}

int SystemFiles::measureName (const juce::String& name)
{
    return (int) (juce::CharPointer_UTF16::getBytesRequiredFor (name.getCharPointer()) / 2);
}

int SystemFiles::getMaximumNameLength (const juce::File&)
{
    return 255; // NTFS, FAT32's long names and ReFS alike
}

juce::String SystemFiles::getNameLengthUnit()
{
    return "characters";
}

int SystemFiles::measurePath (const juce::String& path)
{
    return measureName (path);
}

int SystemFiles::getMaximumPathLength()
{
    return 32767 - 8; // what the \\?\UNC\ form takes, less that prefix
}

juce::String SystemFiles::describeReservedName (const juce::String& name)
{
    if (isDeviceName (name))
        return name.upToFirstOccurrenceOf (".", false, false).trimEnd()
               + " is a name that Windows keeps for a device, with any extension; choose another name";

    if (name.endsWithChar ('.') || name.endsWithChar (' '))
        return "the name ends in a dot or a space, which Windows takes off names; choose another name";

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x20 || juce::String ("<>:\"|?*").containsChar (c))
            return "the name has a character that Windows does not take in names (<>:\"|?* or a control "
                   "character); choose another name";
    }

    return {};
}

int SystemFiles::openForReading (const juce::File& file)
{
    const auto handle = CreateFileW (toSystemPath (file).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
    {
        setErrnoFromLastError();
        return -1;
    }

    const auto descriptor = _open_osfhandle ((intptr_t) handle, _O_RDONLY | _O_BINARY);

    if (descriptor < 0)
        CloseHandle (handle);

    return descriptor;
}

long long SystemFiles::read (int descriptor, void* data, size_t size)
{
    return _read (descriptor, data, (unsigned int) juce::jmin (size, (size_t) INT_MAX));
}

long long SystemFiles::readAt (int descriptor, void* data, size_t size, juce::int64 position)
{
    // A positioned ReadFile moves the handle's position, which a duplicate shares: it is
    // put back where it was.
    const auto handle = (HANDLE) _get_osfhandle (descriptor);
    LARGE_INTEGER zero {}, before {};

    if (! SetFilePointerEx (handle, zero, &before, FILE_CURRENT))
        return -1;

    OVERLAPPED at {};
    at.Offset = (DWORD) (position & 0xffffffff);
    at.OffsetHigh = (DWORD) ((juce::uint64) position >> 32);
    DWORD count = 0;
    const auto read = ReadFile (handle, data, (DWORD) juce::jmin (size, (size_t) INT_MAX), &count, &at);
    const auto error = GetLastError();
    SetFilePointerEx (handle, before, nullptr, FILE_BEGIN);

    if (! read)
        return error == ERROR_HANDLE_EOF ? 0 : -1;

    return (long long) count;
}

juce::int64 SystemFiles::getPosition (int descriptor)
{
    return (juce::int64) _lseeki64 (descriptor, 0, SEEK_CUR);
}

int SystemFiles::duplicate (int descriptor)
{
    return _dup (descriptor);
}

void SystemFiles::makeBlocking (int)
{
    // Reads of a Windows file always wait.
}

bool SystemFiles::isTerminal (int descriptor)
{
    DWORD mode = 0;
    return GetConsoleMode ((HANDLE) _get_osfhandle (descriptor), &mode) != 0;
}

int SystemFiles::waitForBytes (int, int)
{
    // Only regular files are read here, which always have their bytes.
    return 1;
}

long long SystemFiles::write (int descriptor, const void* data, size_t size)
{
    return _write (descriptor, data, (unsigned int) juce::jmin (size, (size_t) INT_MAX));
}

bool SystemFiles::syncToDisk (int descriptor)
{
    // FlushFileBuffers, with errno set on failure.
    return _commit (descriptor) == 0;
}

void SystemFiles::startWriteBack (int)
{
    // Windows writes cached data back on its own; the flush at the end waits for it.
}

bool SystemFiles::close (int descriptor)
{
    return _close (descriptor) == 0;
}

juce::String SystemFiles::describeError (int errorNumber)
{
    return juce::String (std::strerror (errorNumber));
}

int SystemFiles::getRegistryFolder (int)
{
    return noFolder;
}

juce::String SystemFiles::getRegistryPath (const juce::File& folder, const juce::String& name)
{
    return name.isEmpty() ? folder.getFullPathName() : folder.getChildFile (name).getFullPathName();
}

int SystemFiles::createNewFile (int, const char* registryPath)
{
    // Shared for reading (the read-back) and deleting (the console handler may remove it
    // while a worker still holds it); CREATE_NEW fails if anything has the name.
    const auto handle = CreateFileW (toSystemPath (juce::String::fromUTF8 (registryPath)).c_str(),
                                     GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
    {
        setErrnoFromLastError();
        return -1;
    }

    const auto descriptor = _open_osfhandle ((intptr_t) handle, _O_RDWR | _O_BINARY);

    if (descriptor < 0)
    {
        CloseHandle (handle);
        DeleteFileW (toSystemPath (juce::String::fromUTF8 (registryPath)).c_str());
    }

    return descriptor;
}

void SystemFiles::removeFromHandler (int, const char* registryPath, bool isFolder) noexcept
{
    // No allocation: the handler may have stopped a thread inside the allocator. The wide
    // path is made on the stack, with the long-path prefix.
    wchar_t path[4200];
    const wchar_t prefix[] = L"\\\\?\\";
    const auto unc = registryPath[0] == '\\' && registryPath[1] == '\\';
    const wchar_t* start = unc ? L"\\\\?\\UNC\\" : prefix;
    const auto prefixLength = (int) wcslen (start);
    const auto skip = unc ? 2 : 0;

    wcscpy (path, start);

    if (MultiByteToWideChar (CP_UTF8, 0, registryPath + skip, -1, path + prefixLength, 4100) == 0)
        return;

    if (isFolder)
        RemoveDirectoryW (path);
    else
        DeleteFileW (path);
}

void SystemFiles::pauseFromHandler() noexcept
{
    Sleep (1);
}
