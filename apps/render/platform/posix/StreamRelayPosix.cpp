#include "StreamRelay.h"

#include "RenderFailure.h"

#include <cerrno>
#include <csignal>
#include <cstring>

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

    // The thread needs little stack; the default of 8 MiB is address space that a limit
    // (ulimit -v) counts.
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 256 * 1024);
    const auto result = pthread_create (
        &thread, &attributes, [] (void* relay) -> void*
        {
            static_cast<StreamRelay*> (relay)->run();
            return nullptr;
        },
        this);
    pthread_attr_destroy (&attributes);

    if (result != 0)
    {
        close (readEnd);
        close (writeEnd);
        throw RenderFailure { ExitCode::input, "cannot start a thread to read the stream ("
                                                   + juce::String (std::strerror (result)) + ")" };
    }

    started = true;
}

StreamRelay::~StreamRelay()
{
    // A thread that waits for the stream sees this within its poll; one that writes sees the
    // read end closed, by libsndfile, or here if it never got it.
    stream.abandon();

    if (readEnd >= 0)
        close (readEnd);

    finish();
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
    auto readerThere = true;

    // To the stream's end, or a stop: what libsndfile leaves (chunks after the samples, a
    // chained stream) is read too, so that the stream is judged whole and its writer never
    // meets a closed pipe.
    for (int count; (count = stream.read (buffer.data(), (int) buffer.size())) > 0;)
    {
        if (oggPages != nullptr)
            oggPages->add (buffer.data(), (size_t) count);

        for (int written = 0; readerThere && written < count;)
        {
            const auto result = write (writeEnd, buffer.data() + written, (size_t) (count - written));

            if (result < 0 && errno == EINTR)
                continue;

            readerThere = result > 0;
            written += (int) juce::jmax ((ssize_t) 0, result);
        }
    }

    close (writeEnd);
}

void StreamRelay::finish()
{
    if (started)
        pthread_join (thread, nullptr);

    started = false;
}
