#include "SystemConsole.h"

#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

void SystemConsole::setUp()
{
}

bool SystemConsole::write (Stream stream, const juce::String& text)
{
    auto* file = stream == Stream::output ? stdout : stderr;
    return std::fputs (text.toRawUTF8(), file) >= 0 && std::fflush (file) == 0;
}

bool SystemConsole::isTerminal (Stream stream)
{
    return isatty (stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

int SystemConsole::getErrorWidth()
{
    winsize size {};

    if (ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;

    return 80;
}

bool SystemConsole::erasesLines()
{
    return true;
}

std::vector<std::string> SystemConsole::getArguments (int argc, char* argv[])
{
    return std::vector<std::string> (argv, argv + argc);
}
