/*
 * Turns the command line into options for one run, starts it on JUCE's message loop and passes its
 * result out as the process's exit code. The X session is made in main and reached through a
 * global pointer, because JUCE creates the application object itself. Bad arguments end with code
 * 2, and a display that cannot be opened or a run that cannot start ends with code 1.
 */
#include "HostRun.h"

#include <iostream>

namespace
{
const char* const usage =
    "usage: quendrix_screenshot --plugin <Quendrix.vst3> --picture <background.png>\n"
    "                           [--screenshot <out.png>] [--cycles <n>] [--scale <factor>] [--verbose]\n"
    "Hosts the plug-in, opens its editor in a window on the X server and checks that it shows\n"
    "the picture with the knobs' dots in place. --screenshot saves what the server shows;\n"
    "--cycles opens, checks and closes the editor that many times.\n";

// Made before JUCE starts, so that Xlib's thread support and the window manager's atoms
// are in place before any JUCE code, the host's or the plug-in's, talks to the server.
X11Session* x11Session = nullptr;

class ScreenshotApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "quendrix_screenshot"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        HostRun::Options options;
        const auto args = getCommandLineParameterArray();

        for (int i = 0; i < args.size(); ++i)
        {
            // An option given last without its value matches no branch that needs one, so it ends
            // in the usage text like an unknown option. Relative paths are resolved against the
            // working directory, while absolute ones are kept as they are.
            const auto hasValue = i + 1 < args.size();

            if (args[i] == "--plugin" && hasValue)
                options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            else if (args[i] == "--picture" && hasValue)
                options.picture = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            else if (args[i] == "--screenshot" && hasValue)
                options.screenshot = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            else if (args[i] == "--cycles" && hasValue)
                options.cycles = args[++i].getIntValue();
            else if (args[i] == "--scale" && hasValue)
                options.scale = args[++i].getFloatValue();
            else if (args[i] == "--verbose")
                options.verbose = true;
            else
                return stop (2, usage);
        }

        // A screenshot or a positive cycle count must be asked for, or there is nothing to do.
        // Text that is not a number reads as 0, so "--scale abc" is refused here.
        if (options.plugin == juce::File() || options.picture == juce::File() || options.scale <= 0.0f
            || (options.screenshot == juce::File() && options.cycles <= 0))
            return stop (2, usage);

        if (! x11Session->isOpen())
            return stop (1, "cannot open the X display; run under xvfb-run\n");

        // Creating the desktop makes JUCE open its display and install its own X error
        // handler, which would hide errors; ours goes back on top of it.
        juce::Desktop::getInstance().getDisplays();
        x11Session->installErrorHandler();

        run = std::make_unique<HostRun> (options, *x11Session,
                                         [this] (int exitCode)
                                         {
                                             // Quitting only asks the message loop to end, so the
                                             // run still exists while this callback returns to it;
                                             // shutdown destroys it afterwards.
                                             setApplicationReturnValue (exitCode);
                                             quit();
                                         });

        if (! run->start())
            return stop (1, {});
    }

    void shutdown() override { run.reset(); }

private:
    void stop (int exitCode, const char* message)
    {
        std::cerr << message;
        setApplicationReturnValue (exitCode);
        quit();
    }

    std::unique_ptr<HostRun> run;
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (ScreenshotApplication)

int main (int argc, char* argv[])
{
    // The session lives on main's stack, so it outlasts the application and the run that keeps a
    // reference to it. The pointer must be set before JUCE's main is entered, since initialise
    // dereferences it unchecked.
    X11Session session;
    x11Session = &session;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
