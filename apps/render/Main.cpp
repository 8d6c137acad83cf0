#include "Console.h"
#include "Interruption.h"
#include "ProcessLimits.h"
#include "RenderOptions.h"
#include "RenderSession.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    // First of all, so that no signal meets its default action, which leaves files behind.
    Interruption::install();
    ProcessLimits::limitMemoryReservations();

    RenderOptions options;

    try
    {
        options = RenderOptions::parse (RenderOptions::decodeArguments (argc, argv));
    }
    catch (const RenderFailure& failure)
    {
        Console::get().printError (failure.message);
        return (int) failure.code;
    }

    if (options.showHelp || options.showVersion || options.listPresets)
    {
        const auto text = options.showHelp      ? RenderOptions::getHelpText().trimEnd()
                          : options.listPresets ? RenderOptions::getPresetList().trimEnd()
                                                : juce::String ("quendrix-render " QUENDRIX_VERSION);
        if (Console::get().printLine (text))
            return (int) ExitCode::success;

        Console::get().printError ("standard output is closed");
        return (int) ExitCode::lostOutput;
    }

    // The main thread becomes JUCE's message thread, which VST3 hosting needs.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    try
    {
        return (int) RenderSession (options).run();
    }
    catch (...)
    {
        const auto failure = describeException (std::current_exception(), {});
        Console::get().printError (failure.message);
        return (int) failure.code;
    }
}
