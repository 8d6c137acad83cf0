#include "WrittenFileCheck.h"

#include "RenderPipeline.h"
#include "SoundFileError.h"
#include "SystemFiles.h"

#include <cerrno>
#include <memory>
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
        throw fail ("cannot be opened again to read it back (" + SystemFiles::describeLastError() + ")");

    SF_INFO info {};
    const std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> file (sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE),
                                                             sf_close);

    // A failed sf_open_fd has closed the descriptor already.
    if (file == nullptr)
        throw fail ("does not read back (" + describeSoundFileError (nullptr) + ")");

    if (info.channels != numChannels)
        throw fail ("reads back with " + juce::String (info.channels) + " channels");

    // Reading and summing at once: libsndfile reads (and decodes) the next block on a thread
    // of its own while this one sums the last. Integers are read into the blocks' storage,
    // which the sum reads as the bit patterns they are.
    constexpr int blockFrames = 16384;
    const auto lossless = SoundFileWriter::isLossless (format);
    const auto integer = (format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT && lossless;
    RenderPipeline pipeline (1, blockFrames * numChannels, 4);
    SampleChecksum checksum;
    juce::int64 frames = 0;

    pipeline.run (
        [&] (juce::AudioBuffer<float>& block)
        {
            auto* samples = block.getWritePointer (0);
            sf_count_t got = 0;

            for (sf_count_t n = 1; got < blockFrames && n > 0; got += n)
            {
                auto* at = samples + got * numChannels;
                n = integer ? sf_readf_int (file.get(), reinterpret_cast<int*> (at), blockFrames - got)
                            : sf_readf_float (file.get(), at, blockFrames - got);
                n = juce::jmax ((sf_count_t) 0, n);
            }

            return (int) got * numChannels;
        },
        [&] (juce::AudioBuffer<float>& block, int numSamples)
        {
            checksum.add (block.getReadPointer (0), (size_t) numSamples);
            frames += numSamples / numChannels;
        },
        [] (const juce::AudioBuffer<float>&, int) {},
        [] {});

    if (sf_error (file.get()) != SF_ERR_NO_ERROR)
        throw fail ("does not read back (" + describeSoundFileError (file.get()) + ")");

    if (frames != writer.getFramesWritten())
        throw fail ("reads back as " + juce::String (frames) + " of "
                    + juce::String (writer.getFramesWritten()) + " frames (disk full?)");

    if (lossless && checksum.getValue() != writer.getChecksum().getValue())
        throw fail ("reads back with other samples than were written (disk full?)");
}
