#pragma once

#include "RenderFailure.h"
#include "SampleChecksum.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <vector>

/**
    An output file written through libsndfile. Integer samples are rounded from the floats
    with the scale their reading divides by (2^(bits-1)), so that an integer input copied at
    its own size comes back bit for bit, and samples beyond full scale are counted as they
    clip. Every write is checked; close() fails unless the file is complete and on the disk.
*/
class SoundFileWriter
{
public:
    /** libsndfile's format for the output's extension and the --bits asked for (0: the
        format's default). Throws a RenderFailure with ExitCode::output. */
    static int chooseFormat (const juce::File& output, int bitsPerSample);

    /** Throws a RenderFailure with ExitCode::output if the format cannot hold a file of this
        sample rate and length (0: not known before reading), naming the limit and a format
        that can. The writer checks the length again as it writes. */
    static void checkLimits (const juce::File& output, int format, double sampleRate, int numChannels,
                             juce::int64 numFrames);

    /** The most frames a file of the format holds, or 0 for no limit that matters. */
    static juce::int64 getMaximumFrames (int format, int numChannels);

    /** True for the formats whose samples are the writer's exactly (all but Ogg Vorbis). */
    static bool isLossless (int format);

    /** True for the formats that can hold NaN and infinite samples: 32-bit float WAV and AIFF. */
    static bool holdsNonFinite (int format);

    /** Writes into the open, empty file, which it closes; messages name the target. Non-finite
        samples are written as 0 unless kept, which only a format that holds them may ask. */
    SoundFileWriter (int descriptor, const juce::File& target, int format, double sampleRate, int numChannels,
                     bool keepNonFinite = false);

    /** Closes an unfinished file without checking it. */
    ~SoundFileWriter();

    /** Converts the block's first frames and gathers them for a later write. */
    void write (const juce::AudioBuffer<float>& block, int numSamples);

    /** Converts the block's first frames into the file's samples, interleaved, at out: four
        bytes a sample, floats or left-justified integers as the format takes them. Counts
        what it meets and sums them as write() does, in the order of the file; the frames
        are then handed to writeConverted(), in the same order, on any one thread. */
    void convert (const juce::AudioBuffer<float>& block, int numSamples, void* out);

    /** Writes frames that convert() made; not mixed with write(). */
    void writeConverted (const void* samples, int numFrames);

    /** Finishes the file, forces it to the disk and closes it; throws on any failure. */
    void close();

    /** The bytes a frame takes in the file for the uncompressed formats; 0 for the others. */
    static int getBytesPerFrame (int format, int numChannels);

    /** The frames converted so far: once the file is closed, those in it. */
    juce::int64 getFramesWritten() const noexcept { return framesConverted; }
    /** The frames handed to the file so far. */
    juce::int64 getFramesFlushed() const noexcept { return framesWritten; }
    /** Where an uncompressed file's samples start, once the first have been written; -1 before,
        and for the compressed formats. */
    juce::int64 getDataOffset() const noexcept { return dataOffset; }
    const SampleChecksum& getChecksum() const noexcept { return checksum; }
    juce::int64 getClippedSamples() const noexcept { return clippedSamples; }
    /** NaN and infinite samples met, whether written as 0 or kept. */
    juce::int64 getNonFiniteSamples() const noexcept { return nonFiniteSamples; }
    float getPeak() const noexcept { return peak; }

private:
    RenderFailure failure (const juce::String& reason) const;
    void writePending();
    void writeFrames (const void* samples, sf_count_t numFrames);

    juce::File target;
    int format;
    int numChannels;
    int descriptor = -1;
    SNDFILE* handle = nullptr;
    int integerBits = 0; // 0: floating point
    bool keepNonFinite = false;
    juce::int64 maximumFrames = 0;
    juce::int64 dataOffset = -1;
    // framesConverted belongs to the thread that converts, framesWritten to the one that writes.
    juce::int64 framesConverted = 0, framesWritten = 0, clippedSamples = 0, nonFiniteSamples = 0;
    sf_count_t pendingFrames = 0;
    static constexpr sf_count_t framesPerWrite = 1 << 16;
    float peak = 0.0f;
    SampleChecksum checksum;
    std::vector<float> floats;
    std::vector<int> integers;

    JUCE_DECLARE_NON_COPYABLE (SoundFileWriter)
};
