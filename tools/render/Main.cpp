/*
 * Parses the command line, answers a help or version request straight away, and otherwise runs one
 * render session whose result becomes the exit code. A RenderFailure from either stage ends as a
 * printed message and the code it carries.
 */
#include "Console.h"
#include "Interruption.h"
#include "RenderOptions.h"
#include "RenderSession.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    RenderOptions options;

    try
    {
        options = RenderOptions::parse (juce::ArgumentList (argc, argv));
    }
    catch (const RenderFailure& failure)
    {
        Console::get().printError (failure.message);
        return (int) failure.code;
    }

    if (options.showHelp)
    {
        Console::get().printLine (RenderOptions::getHelpText().trimEnd());
        return 0;
    }

    if (options.showVersion)
    {
        Console::get().printLine ("quendrix-render " QUENDRIX_VERSION);
        return 0;
    }

    // The main thread becomes JUCE's message thread, which VST3 hosting needs.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Comes after the early exits, so help, version and usage errors keep the default signal
    // handling.
    Interruption::install();

    try
    {
        return (int) RenderSession (options).run();
    }
    catch (const RenderFailure& failure)
    {
        Console::get().printError (failure.message);
        return (int) failure.code;
    }
}
