#include "WindowsText.h"

#include "Interruption.h"
#include "RenderFailure.h"
#include "TemporaryFileRegistry.h"

#include <csignal>

namespace
{
/** Ends the program at once, as _exit does: no exit handlers, which could wait for a lock
    that a stopped worker holds. */
[[noreturn]] void endNow()
{
    TerminateProcess (GetCurrentProcess(), (UINT) ExitCode::interrupted);
    for (;;)
        Sleep (INFINITE);
}

/** Runs on a thread of its own that the system starts for each event. */
BOOL WINAPI handleConsoleEvent (DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
    {
        if (Interruption::requestForSignal())
            return TRUE;

        // The user insists: no waiting for the workers.
        TemporaryFileRegistry::removeAllFromSignalHandler();
        endNow();
    }

    // A closed console, a logoff or a shutdown ends the program once this returns, or five
    // seconds on: the workers get most of that to stop, and what is left is deleted here.
    Interruption::requestForSignal();

    for (int i = 0; i < 400; ++i)
        Sleep (10);

    TemporaryFileRegistry::removeAllFromSignalHandler();
    endNow();
}

/** A crash in a library still leaves no hidden file behind; the system's report follows. */
LONG WINAPI handleCrash (EXCEPTION_POINTERS*)
{
    TemporaryFileRegistry::removeAllFromSignalHandler();
    return EXCEPTION_CONTINUE_SEARCH;
}

void handleAbort (int)
{
    TemporaryFileRegistry::removeAllFromSignalHandler();
}
} // namespace

void Interruption::install()
{
    SetConsoleCtrlHandler (handleConsoleEvent, TRUE);
    SetUnhandledExceptionFilter (handleCrash);
    std::signal (SIGABRT, handleAbort);
}
