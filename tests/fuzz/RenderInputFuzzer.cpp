#include "FileRenderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/**
    libFuzzer over the renderer's reading of input files: each input is a file handed to
    quendrix-render, named after the format its first bytes announce (the renderer picks the
    reader by the extension), then checked and copied through the renderer's reader and
    writer as --no-plugin does. Refusing the file is fine, and leaves no output; a rendered
    file must hold the input's channels and length.
*/
namespace
{
[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "Broken invariant: %s\n", what.toRawUTF8());
    std::abort();
}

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
    juce::AudioFormatManager formats;
};

constexpr juce::int64 maxRenderedLength = 1 << 16;

Fixture* fixture = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static Fixture instance;
    instance.formats.registerBasicFormats();
    fixture = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& f = *fixture;
    const RenderJob job { f.folder.getChildFile (juce::String ("input") + extensionFor (data, size)),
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

    // A header may claim far more samples than the file holds; JUCE's readers then give
    // silence for the rest, and the renderer writes all of it. Such a file is checked but
    // not rendered here, so that one input takes milliseconds, not minutes.
    if (length > maxRenderedLength)
    {
        job.input.deleteFile();
        return 0;
    }

    try
    {
        f.renderer.render (job);
    }
    catch (const RenderFailure&)
    {
        // A file may still fail while its samples are read, or when JUCE's reader changes
        // its channels or length on the way (a FLAC file with several stream infos): the
        // renderer then refuses to keep what it wrote.
        if (job.output.exists())
            fail ("a failed render left an output behind");

        job.input.deleteFile();
        return 0;
    }

    const std::unique_ptr<juce::AudioFormatReader> input (f.formats.createReaderFor (job.input));
    const std::unique_ptr<juce::AudioFormatReader> output (f.formats.createReaderFor (job.output));

    if (input == nullptr || output == nullptr)
        fail ("the input or the written file no longer opens");

    if (output->numChannels != input->numChannels || output->lengthInSamples != length)
        fail ("the written file's channels or length differ from the input's");

    job.input.deleteFile();
    job.output.deleteFile();
    return 0;
}
