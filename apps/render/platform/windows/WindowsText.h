#pragma once

// The Windows implementations' shared helpers: text and paths as the wide Win32 calls take
// them, and errno from the system's error codes, so that messages read as on Linux.
#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <juce_core/juce_core.h>

#include <cerrno>
#include <string>

namespace WindowsText
{
inline std::wstring toWide (const juce::String& text)
{
    return std::wstring (text.toWideCharPointer());
}

/** A full path as the wide calls take it: with the \\?\ prefix once it is too long for the
    plain form, so that long paths work without the system's long-path setting. */
inline std::wstring toSystemPath (const juce::String& fullPath)
{
    const auto path = toWide (fullPath);

    if (path.size() < 240 || path.rfind (L"\\\\?\\", 0) == 0)
        return path;

    if (path.rfind (L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr (2);

    return L"\\\\?\\" + path;
}

inline std::wstring toSystemPath (const juce::File& file)
{
    return toSystemPath (file.getFullPathName());
}

inline int toErrno (DWORD error)
{
    switch (error)
    {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CURRENT_DIRECTORY:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_INVALID_NAME:
            return EINVAL;
        default:
            return EIO;
    }
}

/** errno from the last failed Win32 call. */
inline void setErrnoFromLastError()
{
    errno = toErrno (GetLastError());
}

/** The system's own text for an error code, without its line break. */
inline juce::String describeSystemError (DWORD error)
{
    wchar_t* buffer = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, (LPWSTR) &buffer, 0, nullptr);
    juce::String text = length > 0 ? juce::String (buffer, (size_t) length) : juce::String ("error " + juce::String ((int) error));
    LocalFree (buffer);
    return text.trim().trimCharactersAtEnd (".");
}
} // namespace WindowsText
