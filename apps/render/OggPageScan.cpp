#include "OggPageScan.h"

#include <cstring>

OggPageScan::OggPageScan()
{
    ogg_sync_init (&sync);
}

OggPageScan::~OggPageScan()
{
    ogg_sync_clear (&sync);
}

void OggPageScan::add (const void* data, size_t size)
{
    if (size == 0)
        return;

    auto* buffer = ogg_sync_buffer (&sync, (long) size);

    if (buffer == nullptr)
        return;

    std::memcpy (buffer, data, size);
    ogg_sync_wrote (&sync, (long) size);

    // -1 says that bytes which were no page were skipped; pages may follow them.
    ogg_page page;

    for (int result; (result = ogg_sync_pageout (&sync, &page)) != 0;)
    {
        if (result == 1)
        {
            streams += ogg_page_bos (&page) != 0 ? 1 : 0;
            lastPageEnds = ogg_page_eos (&page) != 0;
        }
    }
}
