#pragma once

#include <juce_core/juce_core.h>

/**
    The renderer's only way to the terminal, shared by the worker threads: results on stdout,
    errors on stderr as one line each, and the progress bar, which an error line clears first.
*/
class Console
{
public:
    static Console& get();

    /** "quendrix-render: MESSAGE" on stderr. */
    void printError (const juce::String& message);

    /** A line on stdout, after the progress bar has been wiped. False if stdout cannot be
        written any more, which also asks the render to stop. */
    bool printLine (const juce::String& text);

    /** Replaces the progress line on stderr. */
    void showProgress (const juce::String& line);

    void clearProgress();

    /** A file's name as the listing on stdout writes it, so that each line reads back as one
        name: backslashes doubled, control characters as \n, \t, \r or \xHH. */
    static juce::String escapeName (const juce::String& name);

private:
    void clearProgressLocked();

    juce::CriticalSection lock;
    bool progressShown = false;
    int progressLength = 0;
};
