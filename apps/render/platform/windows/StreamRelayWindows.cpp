#include "StreamRelay.h"

#include "RenderFailure.h"

// The renderer on Windows reads regular files only (SystemFiles::readsStreams), so no
// stream is ever relayed; a relay that were asked for says why there is none.

StreamRelay::StreamRelay (StreamSource& source, OggPageScan* pages)
    : stream (source),
      oggPages (pages)
{
    throw RenderFailure { ExitCode::input, "this system's renderer reads regular files only" };
}

StreamRelay::~StreamRelay() = default;

void StreamRelay::finish()
{
}
