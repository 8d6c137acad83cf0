#include "StressHarness.h"

#include "common/AllocationCounter.h"
#include "common/TestSignals.h"

#include <array>
#include <random>
#include <thread>

namespace
{
using namespace Stress;

constexpr int sourceLength = 16384;
constexpr int largestBlock = 8192;

/** A long test signal that blocks are cut from, wrapping around, so that no block needs
    a signal of its own. */
const Channels& sourceSignal()
{
    static const auto channels = testChannels (2, sourceLength + largestBlock);
    return channels;
}

void fillFromSource (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, int& position)
{
    const auto& source = sourceSignal();

    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, 0, source[(size_t) c].data() + position, numSamples);

    position = (position + numSamples) % sourceLength;
}

juce::AudioProcessor::BusesLayout layoutFor (int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

void syncTargets (ReferenceStage& model, Processor& processor)
{
    model.setTargets (plainValue (processor, ParameterIds::bitDepth),
                      plainValue (processor, ParameterIds::gain),
                      plainValue (processor, ParameterIds::mix));
}

/**
    The processor and the reference model driven by the same host calls. Every block goes
    through both and must come out of the processor exactly as the model computes it, so
    a ramp of the wrong length after a prepare, a lost target or a misplaced block edge
    shows at the first sample it changes.
*/
class ModelledProcessor
{
public:
    explicit ModelledProcessor (int channels = 2)
        : numChannels (channels), buffer (channels, largestBlock), expected (channels, largestBlock)
    {
        processor.setBusesLayout (layoutFor (channels));
    }

    void prepare (double sampleRate, int maximumBlockSize)
    {
        processor.prepareToPlay (sampleRate, maximumBlockSize);
        model.prepare ((float) sampleRate);
        syncTargets (model, processor);
    }

    void release() { processor.releaseResources(); }

    void set (const char* id, float value)
    {
        setPlainValue (processor, id, value);
        syncTargets (model, processor);
    }

    /** One block through both; heap allocations inside processBlock are counted. */
    testing::AssertionResult process (int numSamples)
    {
        fillFromSource (buffer, numChannels, numSamples, position);
        expected.makeCopyOf (buffer, true);

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        juce::MidiBuffer midi;

        {
            ScopedAllocationCounter counter;
            processor.processBlock (block, midi);
            allocations += counter.count();
        }

        // The model runs under the same flush-to-zero mode as processBlock.
        const juce::ScopedNoDenormals noDenormals;
        model.process (expected.getArrayOfWritePointers(), numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                if (! sameFloat (block.getSample (c, i), expected.getSample (c, i)))
                    return testing::AssertionFailure()
                           << "channel " << c << " sample " << i << " of " << numSamples << ": "
                           << block.getSample (c, i) << " instead of " << expected.getSample (c, i);

        return testing::AssertionSuccess();
    }

    Processor processor;
    std::size_t allocations = 0;

private:
    ReferenceStage model;
    int numChannels;
    juce::AudioBuffer<float> buffer, expected;
    int position = 0;
};

float randomLegalValue (std::mt19937& random, int parameterIndex)
{
    // Every value a host can set lies on the 0.01 grid of the parameter's range.
    const int steps = parameterIndex == 1 ? 2400 : 10000;
    return (float) std::uniform_int_distribution<int> (0, steps) (random) * 0.01f;
}

// The rates hosts prepare at, with rates of 0 and below (which must change nothing) among them.
constexpr double rates[] = { 8000.0,   0.0,      11025.0,  16000.0,  -1.0,     22050.0,  32000.0,
                             44100.0,  -44100.0, 48000.0,  64000.0,  88200.0,  0.0,      96000.0,
                             176400.0, 192000.0, -8000.0,  352800.0, 384000.0, 44100.0 };

// 200 instances, all prepared at once at rates from 8 kHz to 384 kHz, mono and stereo,
// processed round-robin by eight audio threads with automation before some blocks, as a
// large session does. Each instance must sound exactly as the model says it sounds alone:
// nothing may be shared between instances, and under ThreadSanitizer nothing may race.
TEST (LifecycleStress, TwoHundredInstancesProcessAtOnce)
{
    constexpr int numInstances = 200;
    constexpr int numThreads = 8;
    constexpr int numBlocks = 24;
    static constexpr int changeBlocks[] = { 0, 5, 11, 17 };
    constexpr int maximumBlockSizes[] = { 64, 256, 512, 1024, 2048 };

    struct Instance
    {
        Processor processor;
        double rate = 0.0;
        int numChannels = 2, maximumBlockSize = 0;
        std::array<std::array<float, 3>, std::size (changeBlocks)> applied {};
        SampleHash hash;
    };

    const auto blockSize = [] (int instance, int block, int maximum)
    { return (instance * 131 + block * 977) % (maximum + 1); };

    std::vector<double> positiveRates;

    for (auto rate : rates)
        if (rate > 0.0)
            positiveRates.push_back (rate);

    std::vector<std::unique_ptr<Instance>> instances;

    for (int i = 0; i < numInstances; ++i)
    {
        auto instance = std::make_unique<Instance>();
        instance->rate = positiveRates[(size_t) i % positiveRates.size()];
        instance->numChannels = i % 3 == 0 ? 1 : 2;
        instance->maximumBlockSize = maximumBlockSizes[i % (int) std::size (maximumBlockSizes)];
        ASSERT_TRUE (instance->processor.setBusesLayout (layoutFor (instance->numChannels)));
        instance->processor.prepareToPlay (instance->rate, instance->maximumBlockSize);
        instances.push_back (std::move (instance));
    }

    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            juce::AudioBuffer<float> buffer (2, 2048);
            juce::MidiBuffer midi;
            std::mt19937 random ((unsigned) t);
            std::vector<int> positions ((size_t) numInstances, 0);

            for (int block = 0; block < numBlocks; ++block)
            {
                for (int i = t; i < numInstances; i += numThreads)
                {
                    auto& instance = *instances[(size_t) i];

                    for (size_t change = 0; change < std::size (changeBlocks); ++change)
                    {
                        if (changeBlocks[change] != block)
                            continue;

                        for (int p = 0; p < 3; ++p)
                        {
                            auto& applied = instance.applied[change][(size_t) p];
                            setPlainValue (instance.processor, parameterIds[p], randomLegalValue (random, p));
                            applied = plainValue (instance.processor, parameterIds[p]);
                        }
                    }

                    const auto numSamples = blockSize (i, block, instance.maximumBlockSize);
                    fillFromSource (buffer, instance.numChannels, numSamples, positions[(size_t) i]);
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), instance.numChannels,
                                                   numSamples);
                    instance.processor.processBlock (view, midi);

                    for (int c = 0; c < instance.numChannels; ++c)
                        instance.hash.add (view.getReadPointer (c), numSamples);
                }
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    // Each instance again, alone, through the model.
    for (int i = 0; i < numInstances; ++i)
    {
        const auto& instance = *instances[(size_t) i];
        ReferenceStage model;
        model.prepare ((float) instance.rate);
        model.setTargets (0.0f, 0.0f, 100.0f);

        juce::AudioBuffer<float> buffer (2, 2048);
        int position = 0;
        SampleHash hash;
        const juce::ScopedNoDenormals noDenormals;

        for (int block = 0; block < numBlocks; ++block)
        {
            for (size_t change = 0; change < std::size (changeBlocks); ++change)
                if (changeBlocks[change] == block)
                    model.setTargets (instance.applied[change][0], instance.applied[change][1],
                                      instance.applied[change][2]);

            const auto numSamples = blockSize (i, block, instance.maximumBlockSize);
            fillFromSource (buffer, instance.numChannels, numSamples, position);
            model.process (buffer.getArrayOfWritePointers(), instance.numChannels, numSamples);

            for (int c = 0; c < instance.numChannels; ++c)
                hash.add (buffer.getReadPointer (c), numSamples);
        }

        EXPECT_EQ (instance.hash.value, hash.value)
            << "instance " << i << " at " << instance.rate << " Hz, " << instance.numChannels << " channels";
    }
}

// A host reconfiguring between blocks: prepare at every rate from 8 kHz to 384 kHz, at 0
// and at negative rates (which must change nothing), release with and without a prepare
// after it, automation, and blocks in between, some larger than the prepared maximum.
TEST (LifecycleStress, PrepareAndReleaseInterleavedWithProcessing)
{
    constexpr int maximumBlockSizes[] = { 16, 256, 512, 4096 };

    ModelledProcessor processor;
    processor.prepare (44100.0, 512);

    std::mt19937 random (5);
    std::uniform_int_distribution<int> operation (0, 9), anyBlockSize (0, 1024), anyParameter (0, 2);
    size_t nextRate = 0;
    int prepares = 0;

    for (int step = 0; step < 800; ++step)
    {
        const auto op = operation (random);
        const auto rate = rates[nextRate % std::size (rates)];
        const auto maximum = maximumBlockSizes[(size_t) step % std::size (maximumBlockSizes)];

        if (op <= 2)
        {
            if (op == 2)
                processor.release();

            processor.prepare (rate, maximum);
            ++nextRate;
            ++prepares;
        }
        else if (op == 3)
        {
            processor.release();
        }
        else if (op <= 5)
        {
            const auto p = anyParameter (random);
            processor.set (parameterIds[p], randomLegalValue (random, p));
        }
        else
        {
            const auto numSamples = anyBlockSize (random);
            ASSERT_TRUE (processor.process (numSamples))
                << "step " << step << ", last prepare at "
                << rates[(nextRate + std::size (rates) - 1) % std::size (rates)] << " Hz";
        }
    }

    EXPECT_GE (prepares, (int) std::size (rates)) << "not every rate was prepared";
}

// Hosts change the block size whenever they like, and JUCE's hosts may pass blocks larger
// than the prepared maximum. Every size from 0 to 8192 on a block boundary, ramping and
// steady: the audio is exactly the model's and processBlock allocates nothing.
TEST (LifecycleStress, BlockSizeChangesEveryBlock)
{
    std::vector<int> sizes = { 0,    1,    2,    3,    4,    5,    7,    8,    9,    15,   16,
                               17,   31,   32,   33,   63,   64,   65,   0,    127,  128,  129,
                               255,  256,  257,  511,  512,  513,  0,    1023, 1024, 1025, 2047,
                               2048, 2049, 4095, 4096, 4097, 8191, 8192, 0,    8192, 1,    8191 };
    std::mt19937 random (9);
    std::uniform_int_distribution<int> anySize (0, largestBlock), anyParameter (0, 2);

    while (sizes.size() < 300)
        sizes.push_back (anySize (random));

    for (const int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (std::to_string (numChannels) + " channels");
        ModelledProcessor processor (numChannels);
        processor.prepare (44100.0, 512);

        for (size_t block = 0; block < sizes.size(); ++block)
        {
            if (block % 3 == 0)
            {
                const auto p = anyParameter (random);
                processor.set (parameterIds[p], randomLegalValue (random, p));
            }

            ASSERT_TRUE (processor.process (sizes[block]))
                << "block " << block << " of " << sizes[block] << " samples";
        }

        EXPECT_EQ (processor.allocations, 0u);
    }
}
} // namespace
