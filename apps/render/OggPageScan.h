#pragma once

#include <cstddef>

#include <ogg/ogg.h>

/**
    Looks at the pages of Ogg data given to it piece by piece, as they are read: how many
    logical streams begin in it, and whether its last page ends its stream. libsndfile reads
    only the first stream of a chained file, and reads a file cut before its end-of-stream
    page as if it were complete.
*/
class OggPageScan
{
public:
    OggPageScan();
    ~OggPageScan();

    void add (const void* data, size_t size);

    int getNumStreams() const noexcept { return streams; }

    /** True once a page that ends a stream is the last page seen. */
    bool endsItsStream() const noexcept { return lastPageEnds; }

private:
    ogg_sync_state sync;
    int streams = 0;
    bool lastPageEnds = false;

    OggPageScan (const OggPageScan&) = delete;
    OggPageScan& operator= (const OggPageScan&) = delete;
};
