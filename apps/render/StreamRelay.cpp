#include "StreamRelay.h"

#include "RenderFailure.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

StreamRelay::StreamRelay (StreamSource& input, OggPageScan* pages)
    : stream (input),
      oggPages (pages)
{
    int ends[2];

    if (pipe2 (ends, O_CLOEXEC) != 0)
        throw RenderFailure { ExitCode::input,
                              "cannot make a pipe (" + juce::String (std::strerror (errno)) + ")" };

    readEnd = ends[0];
    writeEnd = ends[1];

    // A larger pipe, where the system allows it, costs fewer switches between the threads.
    fcntl (writeEnd, F_SETPIPE_SZ, 1 << 20);

    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (const std::system_error& error)
    {
        close (readEnd);
        close (writeEnd);
        throw RenderFailure { ExitCode::input, "cannot start a thread to read the stream ("
                                                   + juce::String (error.what()) + ")" };
    }
}

StreamRelay::~StreamRelay()
{
    // A thread that waits for the stream sees this within its poll; one that writes sees the
    // read end closed.
    stream.abandon();
    close (readEnd);

    if (thread.joinable())
        thread.join();
}

void StreamRelay::run()
{
    // A write after the reader has gone fails with EPIPE in this thread, whatever the
    // program does with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

    std::vector<char> buffer (1 << 16);

    for (auto open = true; open;)
    {
        const auto count = stream.read (buffer.data(), (int) buffer.size());
        open = count > 0;

        if (oggPages != nullptr)
            oggPages->add (buffer.data(), (size_t) juce::jmax (0, count));

        for (int written = 0; written < count;)
        {
            const auto result = write (writeEnd, buffer.data() + written, (size_t) (count - written));

            if (result < 0 && errno == EINTR)
                continue;

            if (result <= 0)
            {
                open = false;
                break;
            }

            written += (int) result;
        }
    }

    close (writeEnd);
}

void StreamRelay::finish()
{
    char rest[1 << 16];

    for (;;)
    {
        const auto count = read (readEnd, rest, sizeof (rest));

        if (count == 0 || (count < 0 && errno != EINTR))
            break;
    }

    if (thread.joinable())
        thread.join();
}
