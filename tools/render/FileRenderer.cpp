#include "FileRenderer.h"

#include "DemoSignal.h"
#include "Interruption.h"
#include "SafeOutput.h"

#include <exception>
#include <functional>

namespace
{
RenderFailure inputError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::input, file.getFullPathName() + ": " + reason };
}

RenderFailure outputError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::output, file.getFullPathName() + ": " + reason };
}

/** Runs the function on the message thread and waits for it, passing its exception on.
    The message thread keeps dispatching for as long as any job is running. */
void runOnMessageThread (const std::function<void()>& function)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        function();
        return;
    }

    juce::WaitableEvent done;
    std::exception_ptr failure;

    juce::MessageManager::callAsync ([&]
    {
        try
        {
            function();
        }
        catch (...)
        {
            failure = std::current_exception();
        }

        done.signal();
    });

    done.wait();

    if (failure != nullptr)
        std::rethrow_exception (failure);
}

/** A plug-in instance that is made, activated, set up and finally released on the message
    thread, as VST3 asks, and used for processing on the thread that owns it. */
class ActiveInstance
{
public:
    ActiveInstance (const PluginHost& host, const PluginSettings& settings, double sampleRate, int blockSize,
                    int numChannels)
    {
        runOnMessageThread ([&]
        {
            auto created = host.createInstance (sampleRate, blockSize, numChannels);
            created->prepareToPlay (sampleRate, blockSize);

            // The settings arrive after the activation, as a host's automation does on a fresh
            // insert: the plug-in starts from its defaults and ramps to them.
            settings.applyTo (*created);
            instance = std::move (created);
        });
    }

    ~ActiveInstance()
    {
        runOnMessageThread ([this]
        {
            instance->releaseResources();
            instance.reset();
        });
    }

    juce::AudioPluginInstance& operator*() const noexcept { return *instance; }

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;

    JUCE_DECLARE_NON_COPYABLE (ActiveInstance)
};

void stopIfAsked()
{
    if (Interruption::isRequested())
        throw RenderFailure { ExitCode::interrupted, "interrupted" };
}

juce::String channelText (int numChannels)
{
    return numChannels == 1 ? "mono" : "stereo";
}
} // namespace

FileRenderer::FileRenderer (const RenderOptions& renderOptions, const PluginHost* pluginHost,
                            const PluginSettings* pluginSettings, RenderProgress& renderProgress)
    : options (renderOptions),
      plugin (pluginHost),
      settings (pluginSettings),
      progress (renderProgress)
{
    formats.registerBasicFormats();
}

int FileRenderer::getPrerollLength (double sampleRate)
{
    // 50 ms: well past the plug-in's 20 ms ramps at any rate, and too short to notice.
    return juce::roundToInt (0.05 * sampleRate);
}

std::unique_ptr<juce::AudioFormatReader> FileRenderer::openInput (const RenderJob& job) const
{
    std::unique_ptr<juce::AudioFormatReader> reader;

    if (job.demo)
    {
        reader = std::make_unique<DemoSignal>();
    }
    else
    {
        if (job.input.isDirectory())
            throw inputError (job.input, "is a folder");

        if (! job.input.existsAsFile())
            throw inputError (job.input, "no such file");

        if (! job.input.hasReadAccess())
            throw inputError (job.input, "cannot be read (permissions)");

        reader.reset (formats.createReaderFor (job.input));

        if (reader == nullptr)
            throw inputError (job.input, "not a WAV, AIFF, FLAC or Ogg Vorbis file the renderer can read");

        // JUCE's AIFF reader converts samples of 8, 16, 24 and 32 bits only, and divides by
        // the bytes in a frame: other widths give no samples, and zero bits end the program.
        const auto bits = reader->bitsPerSample;

        if (dynamic_cast<juce::AiffAudioFormat*> (formats.findFormatForFileExtension (job.input.getFileExtension())) != nullptr
            && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            throw inputError (job.input, "has samples of " + juce::String (bits)
                                             + " bits; AIFF files of 8, 16, 24 or 32 bits only");
    }

    if (reader->numChannels != 1 && reader->numChannels != 2)
        throw inputError (job.input, "has " + juce::String (reader->numChannels)
                                         + " channels; the plug-in takes mono or stereo only");

    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        throw inputError (job.input, "has no valid sample rate or length");

    return reader;
}

juce::AudioFormat& FileRenderer::findOutputFormat (const juce::File& output) const
{
    auto* format = formats.findFormatForFileExtension (output.getFileExtension());

    if (format == nullptr)
        throw outputError (output, "unknown format \"" + output.getFileExtension()
                                       + "\"; the extension must be .wav, .aif, .aiff, .flac or .ogg");

    return *format;
}

int FileRenderer::chooseBitsPerSample (juce::AudioFormat& format, const juce::File& output) const
{
    const auto depths = format.getPossibleBitDepths();
    const auto lossy = dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr;

    if (options.bitsPerSample == 0)
        return depths.contains (32) ? 32 : depths.getLast();

    if (lossy)
        throw outputError (output, "Ogg Vorbis is lossy and takes no --bits");

    if (! depths.contains (options.bitsPerSample))
    {
        juce::StringArray names;

        for (auto depth : depths)
            if (depth >= 16)
                names.add (juce::String (depth));

        throw outputError (output, "a " + format.getFormatName() + " holds " + names.joinIntoString (" or ")
                                       + " bits per sample, not " + juce::String (options.bitsPerSample));
    }

    return options.bitsPerSample;
}

juce::int64 FileRenderer::check (const RenderJob& job) const
{
    const auto reader = openInput (job);
    chooseBitsPerSample (findOutputFormat (job.output), job.output);
    return reader->lengthInSamples;
}

void FileRenderer::render (const RenderJob& job) const
{
    stopIfAsked();

    const auto reader = openInput (job);
    const auto numChannels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    auto& format = findOutputFormat (job.output);
    const auto bitsPerSample = chooseBitsPerSample (format, job.output);

    SafeOutput output (job.output, options.force);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    {
        auto stream = std::make_unique<juce::FileOutputStream> (output.getTemporaryFile());

        if (stream->failedToOpen())
            throw outputError (job.output,
                               "cannot write in its folder: " + stream->getStatus().getErrorMessage());

        // Ogg Vorbis: the quality that JUCE lists as 256 kbit/s. FLAC: its default level.
        const auto quality = dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr ? 8 : 5;
        writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                              bitsPerSample, {}, quality));

        if (writer == nullptr)
            throw outputError (job.output, "the " + format.getFormatName() + " writer refuses "
                                               + juce::String (sampleRate) + " Hz "
                                               + channelText (numChannels) + " at "
                                               + juce::String (bitsPerSample) + " bits");

        stream.release(); // the writer owns it now
    }

    const auto blockSize = options.blockSize;
    std::unique_ptr<ActiveInstance> instance;

    if (plugin != nullptr && settings != nullptr)
        instance = std::make_unique<ActiveInstance> (*plugin, *settings, sampleRate, blockSize, numChannels);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    if (instance != nullptr && options.preroll)
    {
        // Silence whose output is dropped, so that the start-up ramps have settled on the
        // settings before the first input sample arrives.
        for (int done = 0, total = getPrerollLength (sampleRate); done < total; done += blockSize)
        {
            stopIfAsked();
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels,
                                            juce::jmin (blockSize, total - done));
            block.clear();
            (**instance).processBlock (block, midi);
        }
    }

    for (juce::int64 position = 0; position < length;)
    {
        stopIfAsked();

        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, length - position);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);

        if (! reader->read (&block, 0, numSamples, position, true, true))
            throw inputError (job.input, "reading failed at sample " + juce::String (position));

        if (instance != nullptr)
            (**instance).processBlock (block, midi);

        if (! writer->writeFromAudioSampleBuffer (block, 0, numSamples))
            throw outputError (job.output,
                               "writing failed at sample " + juce::String (position) + " (disk full?)");

        position += numSamples;
        progress.samplesDone += numSamples;
    }

    // Finishes the file: WAV and AIFF write their final header here, FLAC its stream info.
    writer.reset();
    instance.reset();

    checkWrittenFile (output.getTemporaryFile(), job.output, *reader, length);
    output.commit();
}

void FileRenderer::checkWrittenFile (const juce::File& written, const juce::File& output,
                                     const juce::AudioFormatReader& input, juce::int64 length) const
{
    // The writers cannot report a failure of their last write, so the file is read back
    // before it may replace anything.
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (written));

    if (reader == nullptr || reader->numChannels != input.numChannels || reader->lengthInSamples != length)
        throw outputError (output, "the written file does not read back complete (disk full?)");
}
