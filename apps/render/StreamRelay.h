#pragma once

#include "StreamSource.h"
#include "OggPageScan.h"

#include <utility>

#include <pthread.h>

/**
    Hands a stream to libsndfile as a pipe of its own. libsndfile reads a pipe with plain
    blocking reads, which no signal ends; a thread here reads the stream, whose waits do end
    on Ctrl-C or SIGTERM, into the pipe, and closes it at the stream's end or when asked to
    stop, which libsndfile then takes for the end of the file. Once libsndfile has closed its
    end, the thread reads the rest of the stream on its own. An Ogg stream's pages are looked
    at on the way through.
*/
class StreamRelay
{
public:
    /** oggPages, if given, sees every byte. Throws a RenderFailure, whose message gives the
        reason only, when no pipe or thread can be had. */
    StreamRelay (StreamSource& stream, OggPageScan* oggPages);

    /** Stops the thread, also one that waits for a silent writer. */
    ~StreamRelay();

    /** The pipe's end for libsndfile, which closes it; once only. */
    int takeReadEnd() noexcept { return std::exchange (readEnd, -1); }

    /** Waits for the thread to have read the stream to its end, once the reader of the pipe
        has closed it: after this the pages seen are all the stream has. */
    void finish();

private:
    void run();

    StreamSource& stream;
    OggPageScan* oggPages;
    int readEnd = -1, writeEnd = -1;
    pthread_t thread {};
    bool started = false;

    StreamRelay (const StreamRelay&) = delete;
    StreamRelay& operator= (const StreamRelay&) = delete;
};
