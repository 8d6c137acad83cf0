#include "RendererProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
std::string makeCaptureFile()
{
    char pattern[] = "/tmp/quendrix-render-capture-XXXXXX";
    const auto fd = mkstemp (pattern);

    if (fd < 0)
        throw std::runtime_error ("mkstemp failed");

    close (fd);
    return pattern;
}

std::string readWholeFile (const std::string& path)
{
    std::ifstream stream (path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::vector<std::string> mergedEnvironment (const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('=') + 1);
        bool replaced = false;

        for (const auto& value : overrides)
            replaced = replaced || value.compare (0, name.size(), name) == 0;

        if (! replaced)
            result.push_back (text);
    }

    result.insert (result.end(), overrides.begin(), overrides.end());
    return result;
}

std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;

    for (auto& text : strings)
        pointers.push_back (text.data());

    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

RendererProcess::RendererProcess (const std::vector<std::string>& arguments, const Options& options)
    : outputPath (makeCaptureFile()),
      errorPath (makeCaptureFile())
{
    const auto executable = options.executable.empty() ? std::string (QUENDRIX_RENDERER_PATH) : options.executable;
#ifdef QUENDRIX_RENDERER_EMULATOR
    // A cross-build's renderer runs under the emulator that runs the tests.
    std::vector<std::string> argv { QUENDRIX_RENDERER_EMULATOR, executable };
#else
    std::vector<std::string> argv { executable };
#endif
    argv.insert (argv.begin(), options.launcher.begin(), options.launcher.end());
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    auto environment = mergedEnvironment (options.environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (options.standardInput >= 0)
        posix_spawn_file_actions_adddup2 (&actions, options.standardInput, 0);
    else
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    int pipeEnds[2] = { -1, -1 };

    if (options.stdoutClosed)
    {
        if (pipe (pipeEnds) != 0)
            throw std::runtime_error ("pipe failed");

        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[1]);
    }
    else if (! options.stdoutOnTerminal)
    {
        posix_spawn_file_actions_addopen (&actions, 1, outputPath.c_str(), O_WRONLY | O_TRUNC, 0);
    }

    int terminalSide = -1;

    if (options.stderrOnTerminal || options.stdoutOnTerminal)
    {
        if (openpty (&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error ("openpty failed");

        posix_spawn_file_actions_adddup2 (&actions, terminalSide, 2);

        if (options.stdoutOnTerminal)
            posix_spawn_file_actions_adddup2 (&actions, terminalSide, 1);

        posix_spawn_file_actions_addclose (&actions, terminal);
        posix_spawn_file_actions_addclose (&actions, terminalSide);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, 2, errorPath.c_str(), O_WRONLY | O_TRUNC, 0);
    }

    auto argvPointers = pointersTo (argv);
    auto environmentPointers = pointersTo (environment);
    const auto result = posix_spawn (&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                     environmentPointers.data());
    posix_spawn_file_actions_destroy (&actions);

    if (terminalSide >= 0)
        close (terminalSide);

    // Nobody reads the pipe: the program's first write to stdout fails.
    for (auto end : pipeEnds)
        if (end >= 0)
            close (end);

    if (result != 0)
        throw std::runtime_error (std::string ("posix_spawn failed: ") + std::strerror (result));
}

RendererProcess::~RendererProcess()
{
    if (exitCode < 0 && pid > 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    if (terminal >= 0)
        close (terminal);

    std::remove (outputPath.c_str());
    std::remove (errorPath.c_str());
}

void RendererProcess::sendSignal (int signal)
{
    if (exitCode < 0)
        kill (pid, signal);
}

void RendererProcess::drainTerminal()
{
    if (terminal < 0)
        return;

    char chunk[4096];

    for (;;)
    {
        pollfd entry { terminal, POLLIN, 0 };

        if (poll (&entry, 1, 0) <= 0 || (entry.revents & POLLIN) == 0)
            return;

        const auto count = read (terminal, chunk, sizeof (chunk));

        if (count <= 0)
            return;

        terminalText.append (chunk, (size_t) count);
    }
}

bool RendererProcess::waitForExit (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (exitCode < 0)
    {
        // The terminal is read while the program runs, so that it never blocks on a full one.
        drainTerminal();
        int status = 0;
        const auto finished = waitpid (pid, &status, WNOHANG);

        if (finished == pid)
        {
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            drainTerminal();
            break;
        }

        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

std::string RendererProcess::getStandardOutput() const
{
    return readWholeFile (outputPath);
}

std::string RendererProcess::getStandardError() const
{
    return terminal >= 0 ? terminalText : readWholeFile (errorPath);
}

RenderResult runRenderer (const std::vector<std::string>& arguments, const RendererProcess::Options& options,
                          std::chrono::seconds timeout)
{
    RendererProcess process (arguments, options);

    if (! process.waitForExit (timeout))
        return { -1, process.getStandardOutput(), "timed out: " + process.getStandardError() };

    return { process.getExitCode(), process.getStandardOutput(), process.getStandardError() };
}
