#include "FileRenderer.h"

#include "Console.h"
#include "DemoSignal.h"
#include "Interruption.h"
#include "SafeOutput.h"
#include "SoundFileReader.h"
#include "SoundFileWriter.h"
#include "WrittenFileCheck.h"

#include <csignal>
#include <exception>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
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

/** How to keep what an integer output clipped, in words that work for its format: WAV and
    AIFF take 32-bit float samples, FLAC takes none. */
juce::String clippingHint (int format)
{
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        return "use a .wav output (32-bit float by default) to keep them";

    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF)
        return "use --bits 32 or a .wav output to keep them";

    return "use --bits 32 to keep them";
}
} // namespace

FileRenderer::FileRenderer (const RenderOptions& renderOptions, const PluginHost* pluginHost,
                            const PluginSettings* pluginSettings, RenderProgress& renderProgress)
    : options (renderOptions),
      plugin (pluginHost),
      settings (pluginSettings),
      progress (renderProgress)
{
    // A write past a file-size limit (ulimit -f) must fail as a write and be reported, not
    // end the program with its temporary file left behind.
    std::signal (SIGXFSZ, SIG_IGN);
}

int FileRenderer::getPrerollLength (double sampleRate)
{
    // 50 ms: well past the plug-in's 20 ms ramps at any rate, and too short to notice.
    return juce::roundToInt (0.05 * sampleRate);
}

std::unique_ptr<AudioInput> FileRenderer::openInput (const RenderJob& job) const
{
    if (job.demo)
        return std::make_unique<DemoSignal>();

    return std::make_unique<SoundFileReader> (job.input, job.inputIdentity);
}

juce::int64 FileRenderer::check (RenderJob& job) const
{
    juce::int64 length = 0;
    const auto path = job.input.getFullPathName();
    struct stat status
    {
    };

    if (job.demo)
    {
        length = openInput (job)->getLength();
    }
    else if (stat (path.toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode)
             && ! S_ISDIR (status.st_mode))
    {
        // A stream gives its bytes once, to the job that renders it.
        if (access (path.toRawUTF8(), R_OK) != 0)
            throw RenderFailure { ExitCode::input, path + ": cannot be read (permissions)" };

        job.inputIdentity = FileIdentity::of (status);
    }
    else
    {
        const SoundFileReader input (job.input);
        length = input.getLength();
        job.inputIdentity = input.getIdentity();
    }

    SoundFileWriter::chooseFormat (job.output, options.bitsPerSample);
    return length;
}

void FileRenderer::render (const RenderJob& job) const
{
    stopIfAsked();

    const auto input = openInput (job);
    const auto numChannels = input->getNumChannels();
    const auto sampleRate = input->getSampleRate();
    const auto format = SoundFileWriter::chooseFormat (job.output, options.bitsPerSample);

    SafeOutput output (job.output, options.force);
    SoundFileWriter writer (output.getTemporaryFile(), job.output, format, sampleRate, numChannels);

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

    // Up to the input's real end, which for an MP3 file without its length in the header
    // may differ a little from the estimate that the progress bar counts with.
    for (auto numSamples = blockSize; numSamples == blockSize;)
    {
        stopIfAsked();

        numSamples = input->read (buffer);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);

        if (instance != nullptr && numSamples > 0)
            (**instance).processBlock (block, midi);

        writer.write (block, numSamples);
        progress.samplesDone += numSamples;
    }

    instance.reset();
    writer.close();
    WrittenFileCheck::verify (output.getTemporaryFile(), job.output, writer, format, numChannels);
    output.commit();

    if (const auto clipped = writer.getClippedSamples(); clipped > 0)
        Console::get().printError (
            job.output.getFullPathName() + ": " + juce::String (clipped) + " samples clipped at full scale (peak "
            + juce::String::formatted ("%+.2f", juce::Decibels::gainToDecibels (writer.getPeak()))
            + " dBFS); " + clippingHint (format));
}
