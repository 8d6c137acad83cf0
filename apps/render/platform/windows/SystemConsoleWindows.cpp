#include "WindowsText.h"

#include "SystemConsole.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace
{
bool virtualTerminal = false;

HANDLE handleOf (SystemConsole::Stream stream)
{
    return GetStdHandle (stream == SystemConsole::Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole (HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode (handle, &mode) != 0;
}
} // namespace

void SystemConsole::setUp()
{
    // The same bytes as on Linux in a file or a pipe: "\n", not "\r\n".
    _setmode (_fileno (stdout), _O_BINARY);
    _setmode (_fileno (stderr), _O_BINARY);

    // Windows 10's console draws the progress bar's erase-to-end; older ones get spaces.
    const auto error = handleOf (Stream::error);
    DWORD mode = 0;

    if (isConsole (error) && GetConsoleMode (error, &mode))
        virtualTerminal = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0
                          || SetConsoleMode (error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool SystemConsole::write (Stream stream, const juce::String& text)
{
    const auto handle = handleOf (stream);

    if (! isConsole (handle))
    {
        auto* file = stream == Stream::output ? stdout : stderr;
        return std::fputs (text.toRawUTF8(), file) >= 0 && std::fflush (file) == 0;
    }

    // A console shows UTF-16 whatever its code page.
    const auto wide = WindowsText::toWide (text);

    for (size_t done = 0; done < wide.size();)
    {
        DWORD written = 0;
        const auto count = (DWORD) juce::jmin (wide.size() - done, (size_t) 8192);

        if (! WriteConsoleW (handle, wide.data() + done, count, &written, nullptr) || written == 0)
            return false;

        done += written;
    }

    return true;
}

bool SystemConsole::isTerminal (Stream stream)
{
    return isConsole (handleOf (stream));
}

int SystemConsole::getErrorWidth()
{
    CONSOLE_SCREEN_BUFFER_INFO info {};

    if (GetConsoleScreenBufferInfo (handleOf (Stream::error), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;

    return 80;
}

bool SystemConsole::erasesLines()
{
    return virtualTerminal;
}

std::vector<std::string> SystemConsole::getArguments (int argc, char* argv[])
{
    // The C runtime's argv is in the ANSI code page, which loses every character outside it;
    // the command line itself is UTF-16.
    int count = 0;
    auto* wide = CommandLineToArgvW (GetCommandLineW(), &count);

    if (wide == nullptr)
        return std::vector<std::string> (argv, argv + argc);

    std::vector<std::string> arguments;

    for (int i = 0; i < count; ++i)
    {
        const auto size = WideCharToMultiByte (CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, nullptr, 0, nullptr, nullptr);

        if (size <= 0)
        {
            arguments.push_back ("\xff"); // not UTF-8, which the options refuse
            continue;
        }

        std::string bytes ((size_t) size, '\0');
        WideCharToMultiByte (CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, bytes.data(), size, nullptr, nullptr);
        bytes.resize ((size_t) size - 1);
        arguments.push_back (std::move (bytes));
    }

    LocalFree (wide);
    return arguments;
}
