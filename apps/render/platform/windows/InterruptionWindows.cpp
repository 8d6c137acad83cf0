#include "WindowsText.h"

#include "Interruption.h"
#include "RenderFailure.h"
#include "TemporaryFileRegistry.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<int> reason { (int) Interruption::Reason::none };
std::atomic<int> signalsSeen { 0 };

/** Ends the program at once, as _exit does: no exit handlers, which could wait for a lock
    that a stopped worker holds. */
[[noreturn]] void endNow()
{
    TerminateProcess (GetCurrentProcess(), (UINT) ExitCode::interrupted);
    for (;;)
        Sleep (INFINITE);
}

bool request()
{
    auto expected = (int) Interruption::Reason::none;
    reason.compare_exchange_strong (expected, (int) Interruption::Reason::signal);
    return signalsSeen.fetch_add (1) == 0;
}

/** Runs on a thread of its own that the system starts for each event. */
BOOL WINAPI handleConsoleEvent (DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
    {
        if (request())
            return TRUE;

        // The user insists: no waiting for the workers.
        TemporaryFileRegistry::removeAllFromSignalHandler();
        endNow();
    }

    // A closed console, a logoff or a shutdown ends the program once this returns, or five
    // seconds on: the workers get most of that to stop, and what is left is deleted here.
    request();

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

bool Interruption::isRequested() noexcept
{
    return getReason() != Reason::none;
}

Interruption::Reason Interruption::getReason() noexcept
{
    return (Reason) reason.load (std::memory_order_relaxed);
}

void Interruption::requestForLostStandardOutput() noexcept
{
    auto expected = (int) Reason::none;
    reason.compare_exchange_strong (expected, (int) Reason::lostStandardOutput);
}
