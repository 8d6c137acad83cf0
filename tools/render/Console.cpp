#include "Console.h"

#include <cstdio>

Console& Console::get()
{
    static Console console;
    return console;
}

void Console::printError (const juce::String& message)
{
    const juce::ScopedLock scope (lock);
    clearProgressLocked();
    std::fputs (("quendrix-render: " + message + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

void Console::printLine (const juce::String& text)
{
    const juce::ScopedLock scope (lock);
    std::fputs ((text + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
}

void Console::showProgress (const juce::String& line)
{
    const juce::ScopedLock scope (lock);
    // Carriage return and erase-to-end rewrite the same terminal line every time.
    std::fputs (("\r" + line + "\x1b[K").toRawUTF8(), stderr);
    std::fflush (stderr);
    progressShown = true;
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

    std::fputs ("\r\x1b[K", stderr);
    std::fflush (stderr);
    progressShown = false;
}
