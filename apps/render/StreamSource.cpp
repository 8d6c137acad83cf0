#include "StreamSource.h"

#include "Interruption.h"

#include <cerrno>
#include <cstring>

#include "SystemFiles.h"

namespace
{
// Long enough to cost nothing while a writer is silent, short enough for Ctrl-C to act at once.
constexpr int pollMilliseconds = 50;
} // namespace

StreamSource::StreamSource (int fileDescriptor) : descriptor (fileDescriptor)
{
}

StreamSource::~StreamSource()
{
    SystemFiles::close (descriptor);
}

bool StreamSource::waitForBytes()
{
    for (;;)
    {
        if (Interruption::isRequested() || abandoned)
        {
            stopped = true;
            return false;
        }

        const auto ready = SystemFiles::waitForBytes (descriptor, pollMilliseconds);

        // Bytes, the writer's end or an error: the read says which.
        if (ready > 0)
            return true;

        if (ready < 0 && errno != EINTR)
        {
            error = errno;
            return false;
        }
    }
}

int StreamSource::read (void* destination, int size)
{
    if (size <= 0 || stopped || error != 0)
        return 0;

    if (position < consumed)
    {
        // Only after a seek back into the kept beginning.
        const auto count = (int) juce::jmin ((juce::int64) size, consumed - position);
        std::memcpy (destination, head.data() + position, (size_t) count);
        position += count;
        return count;
    }

    for (;;)
    {
        if (! waitForBytes())
            return 0;

        const auto count = SystemFiles::read (descriptor, destination, (size_t) size);

        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;

        if (count < 0)
        {
            error = errno;
            return 0;
        }

        ended = count == 0;

        // While everything so far is kept, the beginning grows up to its limit.
        if ((juce::int64) head.size() == consumed && consumed < keptBytes)
        {
            const auto* bytes = static_cast<const char*> (destination);
            head.insert (head.end(), bytes, bytes + juce::jmin ((juce::int64) count, keptBytes - consumed));
        }

        consumed += count;
        position = consumed;
        return (int) count;
    }
}

juce::MemoryBlock StreamSource::peek (int count)
{
    jassert (position == 0);
    juce::MemoryBlock bytes ((size_t) count);
    int got = 0;

    for (int n = 1; got < count && n > 0; got += n)
        n = read (static_cast<char*> (bytes.getData()) + got, count - got);

    bytes.setSize ((size_t) got);
    setPosition (0);
    return bytes;
}

bool StreamSource::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;

    // Back: only into the beginning, and only while all of it is kept.
    if (newPosition <= consumed && (newPosition == consumed || (juce::int64) head.size() == consumed))
    {
        position = newPosition;
        return true;
    }

    if (newPosition < consumed)
        return false;

    position = consumed;
    char skipped[4096];

    while (position < newPosition)
        if (read (skipped, (int) juce::jmin ((juce::int64) sizeof (skipped), newPosition - position)) == 0)
            return false;

    return true;
}
