#include "FileRenderer.h"
#include "FuzzTarget.h"
#include "SoundFileReader.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

/**
    libFuzzer over the renderer's reading of input files: each input is a file handed to
    quendrix-render, named after the format its first bytes announce, then checked and
    copied through the renderer's reader and writer as --no-plugin does. Refusing the file
    is fine, and leaves no output; a rendered file must hold the input's channels and every
    frame that the reader gives. Half of the mutations know RIFF and AIFF chunks and set
    their sizes, the container's size or AIFF's frame count to values that lie, or cut the
    file short.
*/
namespace
{
using fuzzing::fail;

const char* extensionFor (const std::uint8_t* data, size_t size)
{
    const auto startsWith = [&] (const char* magic)
    { return size >= std::strlen (magic) && std::memcmp (data, magic, std::strlen (magic)) == 0; };

    if (startsWith ("FORM"))
        return ".aiff";

    if (startsWith ("fLaC"))
        return ".flac";

    if (startsWith ("OggS"))
        return ".ogg";

    // libsndfile finds the format in the bytes, but takes an MP3 stream for one only by
    // its tag or frame header.
    if (startsWith ("ID3") || (size >= 2 && data[0] == 0xff && (data[1] & 0xe0) == 0xe0))
        return ".mp3";

    return ".wav";
}

struct Fixture
{
    Fixture()
    {
        folder.createDirectory();
        options.usePlugin = false;
        options.preroll = false;
        options.force = true;
        options.quiet = true;
    }

    ~Fixture() { folder.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::createTempFile ("quendrix-render-input");
    RenderOptions options;
    RenderProgress progress;
    FileRenderer renderer { options, nullptr, nullptr, progress };
};

/** Every frame the renderer's reader gives of the file, or -1 if it refuses the file. */
juce::int64 framesIn (const juce::File& file, int& numChannels)
{
    try
    {
        SoundFileReader reader (file);
        numChannels = reader.getNumChannels();
        juce::AudioBuffer<float> block (numChannels, 4096);
        juce::int64 frames = 0;

        for (int got = block.getNumSamples(); got == block.getNumSamples();)
            frames += (got = reader.read (block));

        return frames;
    }
    catch (const RenderFailure&)
    {
        return -1;
    }
}

/** The offsets of the size fields of a RIFF or AIFF file's chunks, its own first, and of
    AIFF's frame count: the fields whose lies JUCE's readers believed. */
std::vector<size_t> lengthFields (const std::uint8_t* data, size_t size, bool& bigEndian)
{
    std::vector<size_t> fields;
    bigEndian = size >= 4 && std::memcmp (data, "FORM", 4) == 0;

    if (size < 12
        || (! bigEndian && std::memcmp (data, "RIFF", 4) != 0 && std::memcmp (data, "RF64", 4) != 0))
        return fields;

    fields.push_back (4);

    for (size_t offset = 12; offset + 8 <= size && fields.size() < 64;)
    {
        fields.push_back (offset + 4);

        if (bigEndian && std::memcmp (data + offset, "COMM", 4) == 0 && offset + 14 <= size)
            fields.push_back (offset + 10);

        const auto* p = data + offset + 4;
        const auto chunkSize = bigEndian
            ? (size_t) p[0] << 24 | (size_t) p[1] << 16 | (size_t) p[2] << 8 | p[3]
            : (size_t) p[3] << 24 | (size_t) p[2] << 16 | (size_t) p[1] << 8 | p[0];
        offset += 8 + chunkSize + (chunkSize & 1);
    }

    return fields;
}

constexpr juce::int64 maxRenderedLength = 1 << 16;
} // namespace

extern "C" size_t LLVMFuzzerMutate (std::uint8_t* data, size_t size, size_t maxSize);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzing::makeFixture<Fixture>();
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& f = fuzzing::sharedFixture<Fixture>();
    RenderJob job { f.folder.getChildFile (juce::String ("input") + extensionFor (data, size)),
                    f.folder.getChildFile ("output.wav") };
    job.input.replaceWithData (data, size);

    juce::int64 length = 0;

    try
    {
        length = f.renderer.check (job);
    }
    catch (const RenderFailure&)
    {
        job.input.deleteFile();
        return 0;
    }

    // A long file takes long to copy: such a file is checked but not rendered here, so that
    // one input takes milliseconds, not minutes.
    if (length > maxRenderedLength)
    {
        job.input.deleteFile();
        return 0;
    }

    try
    {
        const OutputFolder folder (job.output.getParentDirectory());
        f.renderer.render (job, folder, {});
    }
    catch (const RenderFailure&)
    {
        // A file may still fail while its samples are read, when it turns out cut short: the
        // renderer then refuses to keep what it wrote.
        if (job.output.exists())
            fail ("a failed render left an output behind");

        job.input.deleteFile();
        return 0;
    }

    int inputChannels = 0, outputChannels = 0;
    const auto inputFrames = framesIn (job.input, inputChannels);
    const auto outputFrames = framesIn (job.output, outputChannels);

    if (inputFrames < 0 || outputFrames < 0)
        fail ("the input or the written file no longer opens");

    if (outputChannels != inputChannels || outputFrames != inputFrames)
        fail ("the written file's channels or length differ from the input's");

    job.input.deleteFile();
    job.output.deleteFile();
    return 0;
}

// Half of the mutations are libFuzzer's own, half lie about a length or cut the file.
extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::mt19937 random (seed);
    bool bigEndian = false;
    const auto fields = lengthFields (data, size, bigEndian);

    if (random() % 2 == 0 || fields.empty())
        return LLVMFuzzerMutate (data, size, maxSize);

    if (random() % 4 == 0)
        return 1 + random() % size;

    const juce::uint32 lies[] = { 0,
                                  1,
                                  0x7fffffff,
                                  0x80000000,
                                  0xfffffff0,
                                  0xffffffff,
                                  (juce::uint32) size,
                                  (juce::uint32) size * 1000,
                                  (juce::uint32) random() };
    const auto value = lies[random() % std::size (lies)];
    auto* field = data + fields[random() % fields.size()];

    for (int i = 0; i < 4; ++i)
        field[bigEndian ? 3 - i : i] = (std::uint8_t) (value >> (8 * i));

    return size;
}
