#include "WrittenFileCheck.h"

#include "SoundFileError.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

void WrittenFileCheck::verify (int descriptor, const juce::File& target, const SoundFileWriter& writer, int format,
                               int numChannels)
{
    const auto fail = [&target] (const juce::String& reason)
    {
        return RenderFailure { ExitCode::output,
                               target.getFullPathName() + ": the written file " + reason
                                   + "; nothing was replaced" };
    };

    if (descriptor < 0)
        throw fail ("cannot be opened again to read it back (" + juce::String (std::strerror (errno)) + ")");

    SF_INFO info {};
    const std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> file (sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE),
                                                             sf_close);

    // A failed sf_open_fd has closed the descriptor already.
    if (file == nullptr)
        throw fail ("does not read back (" + describeSoundFileError (nullptr) + ")");

    if (info.channels != numChannels)
        throw fail ("reads back with " + juce::String (info.channels) + " channels");

    constexpr sf_count_t blockFrames = 8192;
    const auto lossless = SoundFileWriter::isLossless (format);
    const auto integer = (format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT && lossless;
    std::vector<int> integers (integer ? (size_t) (blockFrames * numChannels) : 0);
    std::vector<float> floats (integer ? 0 : (size_t) (blockFrames * numChannels));
    SampleChecksum checksum;
    juce::int64 frames = 0;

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

        frames += got;
    }

    if (sf_error (file.get()) != SF_ERR_NO_ERROR)
        throw fail ("does not read back (" + describeSoundFileError (file.get()) + ")");

    if (frames != writer.getFramesWritten())
        throw fail ("reads back as " + juce::String (frames) + " of "
                    + juce::String (writer.getFramesWritten()) + " frames (disk full?)");

    if (lossless && checksum.getValue() != writer.getChecksum().getValue())
        throw fail ("reads back with other samples than were written (disk full?)");
}
