#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/**
    The standard streams and the command line as the system gives them, one implementation
    per platform. Text is UTF-8 in a file or a pipe on every system, and a console's own
    characters in a Windows console.
*/
class SystemConsole
{
public:
    enum class Stream
    {
        output,
        error
    };

    /** Before anything is written: on Windows, no newline translation, and VT sequences
        switched on where the console has them. */
    static void setUp();

    /** Writes and flushes; false if the stream cannot be written. */
    static bool write (Stream stream, const juce::String& text);

    /** True when the stream is a terminal (a console). */
    static bool isTerminal (Stream stream);

    /** The width of the terminal that stderr is, 80 if it is not known. */
    static int getErrorWidth();

    /** True when stderr understands "\x1b[K", erase to the end of the line. */
    static bool erasesLines();

    /** The program's arguments, argv[0] first, as UTF-8 bytes; an argument that the system
        gives as text that is not valid (a lone UTF-16 surrogate) comes as invalid UTF-8. */
    static std::vector<std::string> getArguments (int argc, char* argv[]);
};
