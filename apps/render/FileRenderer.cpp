#include "FileRenderer.h"

#include "Console.h"
#include "DemoSignal.h"
#include "Interruption.h"
#include "RenderPipeline.h"
#include "SafeOutput.h"
#include "SoundFileReader.h"
#include "SoundFileWriter.h"
#include "SystemFiles.h"
#include "WideVectors.h"
#include "WrittenFileCheck.h"
#include "WrittenFileFollower.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <functional>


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

    const auto posted = juce::MessageManager::callAsync ([&]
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

    if (! posted)
        throw std::bad_alloc();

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
        // Also while a failure unwinds: nothing may leave a destructor.
        for (;;)
        {
            try
            {
                runOnMessageThread ([this]
                {
                    try
                    {
                        instance->releaseResources();
                    }
                    catch (...)
                    {
                    }

                    instance.reset();
                });
                return;
            }
            catch (...)
            {
                // Only posting the call can fail, for want of memory, and it is tried again.
                if (instance == nullptr)
                    return;

                juce::Thread::sleep (10);
            }
        }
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

/** Copies frames of mono or stereo samples into the block's channels and returns how many
    of them are NaN or infinite; all channels of a frame in one pass, and the test on the
    exponent bits, which the compiler vectorises where std::isfinite keeps it from that. */
template <size_t numChannels>
forcedinline int deinterleaveCountingNonFinite (const float* frames, juce::AudioBuffer<float>& block, int numFrames)
{
    float* destinations[numChannels];
    int nonFinite = 0;

    for (size_t channel = 0; channel < numChannels; ++channel)
        destinations[channel] = block.getWritePointer ((int) channel);

    for (size_t i = 0; i < (size_t) numFrames; ++i)
    {
        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            const auto sample = frames[i * numChannels + channel];
            juce::uint32 bits;
            std::memcpy (&bits, &sample, sizeof (bits));
            nonFinite += (bits & 0x7f800000u) == 0x7f800000u ? 1 : 0;
            destinations[channel][i] = sample;
        }
    }

    return nonFinite;
}

QUENDRIX_WIDE_VECTORS int splitFrames (const float* frames, juce::AudioBuffer<float>& block, int numFrames)
{
    return block.getNumChannels() == 1 ? deinterleaveCountingNonFinite<1> (frames, block, numFrames)
                                       : deinterleaveCountingNonFinite<2> (frames, block, numFrames);
}

/** The warning for NaN and infinite samples, in the input and in what the plug-in made. */
juce::String describeNonFinite (juce::int64 inOutput, juce::int64 inInput, bool kept)
{
    const auto inputPart = "the input held " + juce::String (inInput);

    if (inOutput == 0)
        return inputPart + " non-finite samples (NaN or infinity), and the output none";

    return juce::String (inOutput) + " non-finite samples (NaN or infinity) "
           + (kept ? "kept as they are (" + inputPart + ")"
                   : "written as 0 (" + inputPart + "); --keep-non-finite keeps them in a floating-point output");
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
    const auto path = job.input.getFullPathName();
    const auto status = job.demo ? SystemFiles::Status {} : SystemFiles::getStatus (job.input);
    const auto identity = status.exists ? SystemFiles::identify (job.input) : std::nullopt;
    const auto isStream = status.exists && identity && ! status.regular && ! status.folder && SystemFiles::readsStreams();
    std::unique_ptr<AudioInput> input;

    if (isStream)
    {
        // A stream gives its bytes once, to the job that renders it.
        if (! SystemFiles::canRead (job.input))
            throw RenderFailure { ExitCode::input, path + ": cannot be read (permissions)" };

        job.inputIdentity = *identity;
    }
    else if (job.demo)
    {
        input = openInput (job);
    }
    else
    {
        auto file = std::make_unique<SoundFileReader> (job.input);
        job.inputIdentity = file->getIdentity();
        input = std::move (file);
    }

    const auto format = SoundFileWriter::chooseFormat (job.output, options.bitsPerSample);

    if (options.keepNonFinite && ! SoundFileWriter::holdsNonFinite (format))
        throw RenderFailure { ExitCode::output, job.output.getFullPathName()
                                                    + ": --keep-non-finite needs a floating-point output (.wav, "
                                                      "or .aif with --bits 32), which holds NaN and infinity" };

    // A stream's render checks the limits, once it knows the stream.
    if (input == nullptr)
        return 0;

    SoundFileWriter::checkLimits (job.output, format, input->getSampleRate(), input->getNumChannels(),
                                  input->getLength());
    return input->getLength();
}

void FileRenderer::render (const RenderJob& job, const OutputFolder& folder,
                           const SafeOutput::InputFinder& findInput) const
{
    jassert (job.output.getParentDirectory() == folder.getFile());
    stopIfAsked();

    const auto input = openInput (job);
    const auto numChannels = input->getNumChannels();
    const auto sampleRate = input->getSampleRate();
    const auto format = SoundFileWriter::chooseFormat (job.output, options.bitsPerSample);

    // Checked in the plan already, but for a stream, which the plan does not open.
    SoundFileWriter::checkLimits (job.output, format, sampleRate, numChannels, input->getLength());

    SafeOutput output (folder, job.output, options.force);
    SoundFileWriter writer (output.takeDescriptor(), job.output, format, sampleRate, numChannels,
                            options.keepNonFinite);

    // An uncompressed output is read back as it is written, by a thread of its own.
    std::unique_ptr<WrittenFileFollower> follower;

    if (WrittenFileFollower::canFollow (format))
    {
        follower = std::make_unique<WrittenFileFollower> (output.openForReading(), format, numChannels);

        if (! follower->isFollowing())
            follower.reset();
    }

    const auto blockSize = options.blockSize;
    std::unique_ptr<ActiveInstance> instance;

    if (plugin != nullptr && settings != nullptr)
        instance = std::make_unique<ActiveInstance> (*plugin, *settings, sampleRate, blockSize, numChannels);

    juce::MidiBuffer midi;

    if (instance != nullptr && options.preroll)
    {
        // Silence whose output is dropped, so that the start-up ramps have settled on the
        // settings before the first input sample arrives.
        juce::AudioBuffer<float> silence (numChannels, blockSize);

        for (int done = 0, total = getPrerollLength (sampleRate); done < total; done += blockSize)
        {
            stopIfAsked();
            juce::AudioBuffer<float> block (silence.getArrayOfWritePointers(), numChannels,
                                            juce::jmin (blockSize, total - done));
            block.clear();
            (**instance).processBlock (block, midi);
        }
    }

    juce::int64 nonFiniteInput = 0;

    {
        // The blocks between the threads hold frames as the files do, interleaved: the input's
        // as the reader reads them, then the output's as the writer writes them. The plug-in's
        // thread takes a block apart into the plug-in's blocks of the block size, the last one
        // shorter (each pipeline block holds a whole number of them), runs each through the
        // plug-in and converts it back into the same place, a few KiB at a time that stay in
        // the processor's cache. About 2 MiB of blocks, at least three so that each stage has
        // one to work on; large ones, as every hand-over between the threads may cost a
        // switch of task.
        const auto framesPerBlock =
            blockSize * ((RenderPipeline::minimumFramesPerBlock + blockSize - 1) / blockSize);
        const auto blockBytes = (juce::int64) framesPerBlock * numChannels * (juce::int64) sizeof (float);
        const auto numBlocks =
            (int) juce::jlimit ((juce::int64) 3, (juce::int64) 8, (juce::int64) (2 << 20) / blockBytes);
        RenderPipeline pipeline (1, framesPerBlock * numChannels, numBlocks);
        juce::AudioBuffer<float> channels (numChannels, blockSize);

        // Up to the input's real end, which for an MP3 file without its length in the header
        // may differ a little from the estimate that the progress bar counts with.
        pipeline.run (
            [&] (juce::AudioBuffer<float>& block)
            { return input->readInterleaved (block.getWritePointer (0), framesPerBlock) * numChannels; },
            [&] (juce::AudioBuffer<float>& block, int numSamples)
            {
                stopIfAsked();
                const auto numFrames = numSamples / numChannels;

                for (int done = 0; done < numFrames; done += blockSize)
                {
                    const auto count = juce::jmin (blockSize, numFrames - done);
                    auto* frames = block.getWritePointer (0, done * numChannels);
                    juce::AudioBuffer<float> part (channels.getArrayOfWritePointers(), numChannels, count);
                    nonFiniteInput += splitFrames (frames, part, count);

                    if (instance != nullptr)
                        (**instance).processBlock (part, midi);

                    writer.convert (part, count, frames);
                }

                progress.samplesDone += numFrames;
            },
            [&] (const juce::AudioBuffer<float>& block, int numSamples)
            {
                writer.writeConverted (block.getReadPointer (0), numSamples / numChannels);

                if (follower != nullptr)
                    follower->follow (writer);
            },
            [&] { input->abandon(); });
    }

    instance.reset();
    writer.close();

    if (follower != nullptr)
        follower->verify (job.output, writer);
    else
        WrittenFileCheck::verify (output.openForReading(), job.output, writer, format, numChannels);

    output.commit (findInput);

    if (const auto nonFinite = writer.getNonFiniteSamples(); nonFinite > 0 || nonFiniteInput > 0)
        Console::get().printError (job.output.getFullPathName() + ": " + describeNonFinite (nonFinite, nonFiniteInput, options.keepNonFinite));

    if (const auto clipped = writer.getClippedSamples(); clipped > 0)
        Console::get().printError (
            job.output.getFullPathName() + ": " + juce::String (clipped) + " samples clipped at full scale (peak "
            + juce::String::formatted ("%+.2f", juce::Decibels::gainToDecibels (writer.getPeak()))
            + " dBFS); " + clippingHint (format));
}
