#pragma once

#include "StreamSource.h"
#include "OggPageScan.h"

#include <thread>

/**
    Hands a stream to libsndfile as a pipe of its own. libsndfile reads a pipe with plain
    blocking reads, which no signal ends; a thread here reads the stream, whose waits do end
    on Ctrl-C or SIGTERM, into the pipe, and closes it at the stream's end or when asked to
    stop, which libsndfile then takes for the end of the file. An Ogg stream's pages are
    looked at on the way through.
*/
class StreamRelay
{
public:
    /** oggPages, if given, sees every byte. Throws a RenderFailure, whose message gives the
        reason only, when no pipe or thread can be had. */
    StreamRelay (StreamSource& stream, OggPageScan* oggPages);

    /** Stops the thread, also one that waits for a silent writer. */
    ~StreamRelay();

    /** The pipe's end that libsndfile reads; the relay closes it. */
    int getReadEnd() const noexcept { return readEnd; }

    /** Reads what the reader left of the stream, to its end, and waits for the thread:
        after this the pages seen are all the stream has. */
    void finish();

private:
    void run();

    StreamSource& stream;
    OggPageScan* oggPages;
    int readEnd = -1, writeEnd = -1;
    std::thread thread;

    StreamRelay (const StreamRelay&) = delete;
    StreamRelay& operator= (const StreamRelay&) = delete;
};
