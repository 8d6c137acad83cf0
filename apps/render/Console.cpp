#include "Console.h"

#include "Interruption.h"
#include "SystemConsole.h"

Console& Console::get()
{
    static Console console;
    return console;
}

namespace
{
juce::String escaped (const juce::String& text, bool backslashes)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '\\' && backslashes)
            result << "\\\\";
        else if (c == '\n')
            result << "\\n";
        else if (c == '\t')
            result << "\\t";
        else if (c == '\r')
            result << "\\r";
        else if (c < 0x20 || c == 0x7f)
            result << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            result << juce::String::charToString (c);
    }

    return result;
}
} // namespace

juce::String Console::escapeName (const juce::String& name)
{
    return escaped (name, true);
}

void Console::printError (const juce::String& message)
{
    const juce::ScopedLock scope (lock);
    clearProgressLocked();
    SystemConsole::write (SystemConsole::Stream::error, "quendrix-render: " + escaped (message, false) + "\n");
}

bool Console::printLine (const juce::String& text)
{
    const juce::ScopedLock scope (lock);
    // stdout and stderr may be the same terminal: a line never lands on the bar's line.
    clearProgressLocked();

    // SIGPIPE is ignored, so a closed pipe shows here as a failed write.
    if (! SystemConsole::write (SystemConsole::Stream::output, text + "\n"))
    {
        Interruption::requestForLostStandardOutput();
        return false;
    }

    return true;
}

void Console::showProgress (const juce::String& line)
{
    const juce::ScopedLock scope (lock);
    // Carriage return and erase-to-end rewrite the same terminal line every time; where the
    // terminal cannot erase, spaces cover what a longer line left.
    const auto erase = SystemConsole::erasesLines()
                           ? juce::String ("\x1b[K")
                           : juce::String::repeatedString (" ", juce::jmax (0, progressLength - line.length()));
    SystemConsole::write (SystemConsole::Stream::error, "\r" + line + erase);
    progressShown = true;
    progressLength = line.length();
}

void Console::clearProgress()
{
    const juce::ScopedLock scope (lock);
    clearProgressLocked();
}

void Console::clearProgressLocked()
{
    if (! progressShown)
        return;

    SystemConsole::write (SystemConsole::Stream::error,
                          SystemConsole::erasesLines()
                              ? juce::String ("\r\x1b[K")
                              : "\r" + juce::String::repeatedString (" ", progressLength) + "\r");
    progressShown = false;
    progressLength = 0;
}
