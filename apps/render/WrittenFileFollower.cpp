#include "WrittenFileFollower.h"

#include "RenderPipeline.h"
#include "SoundFileError.h"
#include "SystemFiles.h"

#include <cerrno>
#include <utility>
#include <vector>

bool WrittenFileFollower::canFollow (int format)
{
    return SoundFileWriter::getBytesPerFrame (format, 1) > 0;
}

WrittenFileFollower::WrittenFileFollower (int fileDescriptor, int fileFormat, int channels)
    : descriptor (fileDescriptor), format (fileFormat), numChannels (channels),
      bytesPerFrame (SoundFileWriter::getBytesPerFrame (fileFormat, channels))
{
    if (descriptor < 0 || bytesPerFrame == 0)
        return;

    try
    {
        thread = std::make_unique<JoinableThread> ("Render check", RenderPipeline::stackSize, [this] { readAll(); });

        if (! thread->start())
            thread.reset();
    }
    catch (const std::bad_alloc&)
    {
        thread.reset();
    }
}

WrittenFileFollower::~WrittenFileFollower()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        abandoned = true;
    }

    changed.notify_all();
    thread.reset();

    if (descriptor >= 0)
        SystemFiles::close (descriptor);
}

void WrittenFileFollower::follow (const SoundFileWriter& writer)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        dataOffset = writer.getDataOffset();
        bytesWritten = writer.getFramesFlushed() * bytesPerFrame;
    }

    changed.notify_all();
}

juce::int64 WrittenFileFollower::readBytes (void* destination, juce::int64 count)
{
    juce::int64 start = 0, available = 0;

    {
        // Waits until the writer has written all that is asked for, or is done.
        std::unique_lock<std::mutex> held (lock);
        changed.wait (held, [&] { return abandoned || finished || bytesWritten - position >= count; });

        if (abandoned)
            return 0;

        start = dataOffset + position;
        available = juce::jmin (count, bytesWritten - position);
    }

    juce::int64 got = 0;

    while (got < available)
    {
        const auto n = SystemFiles::readAt (descriptor, static_cast<char*> (destination) + got,
                                            (size_t) (available - got), start + got);

        // A file shorter than what was written ends here; the frames read tell.
        if (n <= 0)
        {
            if (n < 0)
                readError = errno;

            break;
        }

        got += n;
    }

    const std::lock_guard<std::mutex> held (lock);
    position += got;
    return got;
}

void WrittenFileFollower::readAll()
{
    {
        // The samples' place is known once the first of them are written.
        std::unique_lock<std::mutex> held (lock);
        changed.wait (held, [this] { return abandoned || finished || dataOffset >= 0; });

        if (abandoned || dataOffset < 0)
            return;
    }

    // libsndfile's calls for the samples as they are written, from their first byte on.
    SF_VIRTUAL_IO calls {
        [] (void*) -> sf_count_t { return SF_COUNT_MAX; },
        [] (sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& follower = *static_cast<WrittenFileFollower*> (user);
            const std::lock_guard<std::mutex> held (follower.lock);

            if (whence == SEEK_CUR)
                offset += follower.position;

            // Only where it is, as libsndfile does when it opens a raw file.
            if (whence == SEEK_END || offset != follower.position)
                return -1;

            return offset;
        },
        [] (void* destination, sf_count_t count, void* user) -> sf_count_t
        { return static_cast<WrittenFileFollower*> (user)->readBytes (destination, count); },
        nullptr,
        [] (void* user) -> sf_count_t
        {
            auto& follower = *static_cast<WrittenFileFollower*> (user);
            const std::lock_guard<std::mutex> held (follower.lock);
            return follower.position;
        }
    };

    SF_INFO raw {};
    raw.samplerate = 48000; // any: raw samples have none
    raw.channels = numChannels;
    raw.format = SF_FORMAT_RAW | (format & SF_FORMAT_SUBMASK)
                 | ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    const std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> file (sf_open_virtual (&calls, SFM_READ, &raw, this), sf_close);

    if (file == nullptr)
    {
        libsndfileError = describeSoundFileError (nullptr);
        return;
    }

    // As WrittenFileCheck reads them: integers left-justified, floats as they are.
    constexpr sf_count_t blockFrames = 16384;
    const auto integer = (format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT;
    std::vector<int> integers (integer ? (size_t) (blockFrames * numChannels) : 0);
    std::vector<float> floats (integer ? 0 : (size_t) (blockFrames * numChannels));

    for (;;)
    {
        const auto got = integer ? sf_readf_int (file.get(), integers.data(), blockFrames)
                                 : sf_readf_float (file.get(), floats.data(), blockFrames);

        if (got <= 0)
            break;

        if (integer)
            checksum.add (integers.data(), (size_t) (got * numChannels));
        else
            checksum.add (floats.data(), (size_t) (got * numChannels));

        framesRead += got;
    }

    if (sf_error (file.get()) != SF_ERR_NO_ERROR)
        libsndfileError = describeSoundFileError (file.get());
}

void WrittenFileFollower::verify (const juce::File& target, const SoundFileWriter& writer)
{
    const auto fail = [&target] (const juce::String& reason)
    {
        return RenderFailure { ExitCode::output,
                               target.getFullPathName() + ": the written file " + reason
                                   + "; nothing was replaced" };
    };

    {
        const std::lock_guard<std::mutex> held (lock);
        dataOffset = writer.getDataOffset();
        bytesWritten = writer.getFramesFlushed() * bytesPerFrame;
        finished = true;
    }

    changed.notify_all();
    thread.reset();

    if (readError != 0)
        throw fail ("does not read back (" + SystemFiles::describeError (readError) + ")");

    if (libsndfileError.isNotEmpty())
        throw fail ("does not read back (" + libsndfileError + ")");

    // The header, now final: libsndfile reads it from the start of the same descriptor,
    // where the positioned reads have left it, and closes the descriptor.
    const auto headerDescriptor = std::exchange (descriptor, -1);
    SF_INFO info {};
    const std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> file (
        sf_open_fd (headerDescriptor, SFM_READ, &info, SF_TRUE), sf_close);

    if (file == nullptr)
        throw fail ("does not read back (" + describeSoundFileError (nullptr) + ")");

    if (info.channels != numChannels)
        throw fail ("reads back with " + juce::String (info.channels) + " channels");

    const auto frames = juce::jmin ((juce::int64) info.frames, framesRead);

    if (frames != writer.getFramesWritten())
        throw fail ("reads back as " + juce::String (frames) + " of " + juce::String (writer.getFramesWritten())
                    + " frames (disk full?)");

    // Seeking to the first frame puts the descriptor where the header says the samples
    // start, which must be where they were read.
    if (frames > 0
        && (sf_seek (file.get(), 0, SEEK_SET) != 0
            || SystemFiles::getPosition (headerDescriptor) != dataOffset))
        throw fail ("reads back with its samples elsewhere than they were written");

    if (checksum.getValue() != writer.getChecksum().getValue())
        throw fail ("reads back with other samples than were written (disk full?)");
}
