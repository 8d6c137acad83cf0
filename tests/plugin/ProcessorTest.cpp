/*
 * Tests the processor as a host drives it: bus layouts, the fixed answers to host queries, MIDI,
 * and the audio and smoothing that processBlock produces. The usual path is to choose a layout,
 * call prepareToPlay, move parameters and then run blocks, after which either the output or the
 * stage's smoothers are examined. Sound is judged against ReferenceStage, which is given the same
 * targets and the same input block by block. The smoothing tests count samples instead, relying on
 * a ramp of 20 ms: 882 steps at 44.1 kHz and 960 at 48 kHz. A counter around processBlock checks
 * that it allocates no memory, and a last test checks the counter itself.
 */
#include "common/AllocationCounter.h"
#include "common/FloatCompare.h"
#include "common/ProcessorHarness.h"
#include "common/ReferenceStage.h"
#include "common/TestSignals.h"

namespace
{
using Set = juce::AudioChannelSet;

// Describes exactly one input and one output bus. A disabled set still adds its bus, only with no
// channels, so the bus count stays at one each way.
juce::AudioProcessor::BusesLayout layout (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout result;
    result.inputBuses.add (input);
    result.outputBuses.add (output);
    return result;
}

TEST (Processor, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    struct Case
    {
        Set input, output;
        bool supported;
    };

    const Case cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },       { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },   { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false }, { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    Processor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout (c.input, c.output)), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // The queries above only ask, so the stereo default must still be in place here.
    EXPECT_EQ (processor.getBusesLayout(), layout (Set::stereo(), Set::stereo()));
    EXPECT_TRUE (processor.setBusesLayout (layout (Set::mono(), Set::mono())));
    // A refused layout must change nothing: the mono layout set just before is still there on the
    // next line.
    EXPECT_FALSE (processor.setBusesLayout (layout (Set::mono(), Set::stereo())));
    EXPECT_EQ (processor.getBusesLayout(), layout (Set::mono(), Set::mono()));
}

TEST (Processor, SurplusOutputChannelsComeOutSilent)
{
    // No supported layout has fewer inputs than outputs; a processor that lets any
    // layout through shows what processBlock does if a host forces one.
    struct AnyLayoutProcessor : Processor
    {
        bool canApplyBusesLayout (const BusesLayout&) const override { return true; }
    };

    AnyLayoutProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout (layout (Set::mono(), Set::stereo())));
    processor.prepareToPlay (48000.0, 512);

    // The second channel goes in carrying a test signal, so zeros can only come out if the
    // processor clears it.
    const auto out = processChannels (processor, testChannels (2, 512));
    for (auto y : out[1])
        ASSERT_EQ (y, 0.0f);

    // Guards against a pass by plain silence: the channel that does have an input must still
    // sound.
    EXPECT_NE (out[0], std::vector<float> (512, 0.0f));
}

TEST (Processor, LeavesTheMidiBufferAlone)
{
    Processor processor;
    processor.prepareToPlay (44100.0, 256);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 90), 200);
    // The copy is taken before processing, as processBlock receives the original by reference and
    // could change it.
    const juce::MidiBuffer before (midi);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    processor.processBlock (buffer, midi);

    // Equal counts have to be certain first, because the loop tests only the first iterator
    // against its end.
    ASSERT_EQ (midi.getNumEvents(), before.getNumEvents());
    for (auto a = midi.begin(), b = before.begin(); a != midi.end(); ++a, ++b)
    {
        EXPECT_EQ ((*a).samplePosition, (*b).samplePosition);
        EXPECT_EQ ((*a).getMessage().getDescription(), (*b).getMessage().getDescription());
    }
}

TEST (Processor, TrivialAnswers)
{
    Processor processor;

    EXPECT_EQ (processor.getName(), "Quendrix Bitcrusher");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    // There is one program and it has no name. Selecting program 3 and renaming program 0 must
    // both have no effect, and asking for a name outside the range, such as -1 or 7, gives an
    // empty string.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (auto index : { -1, 0, 1, 7 })
        EXPECT_EQ (processor.getProgramName (index), juce::String());
}

// Automation as JUCE's VST3 wrapper delivers it: parameter changes on the audio thread
// just before each block. The processor must sound exactly like the synchronous model.
TEST (Processor, AudioMatchesTheReferenceUnderAutomation)
{
    struct Move
    {
        int block;
        const char* id;
        float value;
    };

    // Blocks 3 and 6 move two parameters at once, and some moves come while earlier ramps may
    // still be running. From block 5 the mix heads for 0, until block 9 sends it back to 100.
    const Move moves[] = { { 2, ParameterIds::bitDepth, 50.0f }, { 3, ParameterIds::gain, 12.0f },
                           { 3, ParameterIds::mix, 50.0f },      { 5, ParameterIds::mix, 0.0f },
                           { 6, ParameterIds::bitDepth, 99.99f }, { 6, ParameterIds::gain, 24.0f },
                           { 9, ParameterIds::mix, 100.0f },     { 11, ParameterIds::bitDepth, 12.34f } };

    for (const int numChannels : { 1, 2 })
    {
        Processor processor;
        const auto set = numChannels == 1 ? Set::mono() : Set::stereo();
        ASSERT_TRUE (processor.setBusesLayout (layout (set, set)));
        processor.prepareToPlay (48000.0, 512);

        ReferenceStage reference;
        reference.prepare (48000.0f);
        // The parameters' defaults, so that both sides start out towards the same targets.
        reference.setTargets (0.0f, 0.0f, 100.0f);

        for (int block = 0; block < 14; ++block)
        {
            for (const auto& move : moves)
                if (move.block == block)
                    setPlainValue (processor, move.id, move.value);

            // The model gets the values read back from the processor rather than those in the
            // table, so snapping to the grid cannot cause a difference. Targets are set for every
            // block, moved or not, so setting an unchanged target must not upset a ramp.
            reference.setTargets (plainValue (processor, ParameterIds::bitDepth),
                                  plainValue (processor, ParameterIds::gain),
                                  plainValue (processor, ParameterIds::mix));

            // Lengths run from 100 to 1361 samples, so ramps end at varying places within blocks.
            // From block 5, with 585 samples, they also exceed the 512 given to prepareToPlay.
            const auto blockSize = 100 + 97 * block;
            auto expected = testChannels (numChannels, blockSize);
            // At this point expected still holds the input; the model then overwrites it in place
            // through the pointers.
            const auto out = processChannels (processor, expected);

            std::vector<float*> pointers;
            for (auto& channel : expected)
                pointers.push_back (channel.data());

            // The model runs under the same flush-to-zero mode as processBlock.
            const juce::ScopedNoDenormals noDenormals;
            reference.process (pointers.data(), numChannels, blockSize);

            ASSERT_TRUE (sameChannels (out, expected)) << "block " << block << ", " << numChannels << " channels";
        }
    }
}

TEST (Processor, MovingOneParameterLeavesTheOtherRampsRunning)
{
    Processor processor;
    processor.prepareToPlay (44100.0, 512);
    // Lets the first ramps finish: 1024 samples against 882 steps.
    processChannels (processor, Channels (2, std::vector<float> (1024, 0.0f)));

    const auto& stage = processor.getCrusherStage();

    setPlainValue (processor, ParameterIds::mix, 30.0f);
    processChannels (processor, Channels (2, std::vector<float> (100, 0.0f)));
    // After 100 of 882 steps from 100 towards 30, the mix is at about 92.06.
    const auto mixBefore = stage.getMixSmoother().getCurrentValue();
    ASSERT_TRUE (stage.getMixSmoother().isSmoothing());

    setPlainValue (processor, ParameterIds::gain, 6.0f);
    processChannels (processor, Channels (1, std::vector<float> (1, 0.0f)));

    // The mix ramp went on by one step instead of starting again.
    const float step = (30.0f - 100.0f) / 882.0f;
    // A ramp started afresh from 92.06 would take steps of about -0.0704 instead of -70 / 882,
    // about -0.0794, so the exact comparison tells the two apart.
    EXPECT_EQ (stage.getMixSmoother().getCurrentValue(), mixBefore + step);
    EXPECT_EQ (stage.getMixSmoother().getTargetValue(), 30.0f);
    EXPECT_TRUE (stage.getGainSmoother().isSmoothing());
    EXPECT_EQ (stage.getGainSmoother().getTargetValue(), 6.0f);
    EXPECT_FALSE (stage.getBitDepthSmoother().isSmoothing());
}

TEST (Processor, EmptyBlockAdvancesNothing)
{
    Processor processor;
    processor.prepareToPlay (48000.0, 512);

    // Two channels with no samples in them. The mix must stay at 0, where it starts after
    // prepareToPlay.
    EXPECT_TRUE (processChannels (processor, Channels (2)).at (0).empty());
    EXPECT_EQ (processor.getCrusherStage().getMixSmoother().getCurrentValue(), 0.0f);

    processChannels (processor, { { 0.0f } });
    // Exactly one step of 100 / 960 shows that the empty block used up none of the ramp.
    EXPECT_EQ (processor.getCrusherStage().getMixSmoother().getCurrentValue(), 100.0f / 960.0f);
}

TEST (Processor, PrepareAtRateZeroStillRefreshesTheTargets)
{
    // The stage never had a ramp length, so the refreshed mix target of 100 % is taken at
    // once: the first sample is fully crushed instead of dry.
    Processor processor;
    processor.prepareToPlay (0.0, 512);

    const auto out = processChannels (processor, { { 0.5f } });
    // The divisor is a power of two, so the quotient, about 0.5736, is exact in a float and can be
    // compared without a tolerance.
    EXPECT_EQ (out[0][0], 37590.0f / 65536.0f);
}

TEST (Processor, ProcessBlockAllocatesNothing)
{
    for (const int numChannels : { 1, 2 })
    {
        Processor processor;
        const auto set = numChannels == 1 ? Set::mono() : Set::stereo();
        ASSERT_TRUE (processor.setBusesLayout (layout (set, set)));
        // Prepared for the largest block used below. The buffer and the MIDI buffer are also
        // created up front, outside the counted part.
        processor.prepareToPlay (96000.0, 4096);

        juce::AudioBuffer<float> buffer (numChannels, 4096);
        juce::MidiBuffer midi;
        int round = 0;

        // The sizes go up and then drop to 3, so a small block after the largest one is covered
        // too.
        for (const int blockSize : { 0, 1, 64, 512, 4096, 3 })
        {
            // Parameter changes arrive before the block, as automation does.
            setPlainValue (processor, ParameterIds::mix, (float) (round * 17 % 100));
            setPlainValue (processor, ParameterIds::bitDepth, (float) (round * 31 % 100));
            ++round;

            copyIn (testChannels (numChannels, 4096), buffer);
            // Shortens the buffer while keeping the samples just copied in; the last argument
            // makes it reuse its memory instead of reallocating.
            buffer.setSize (numChannels, blockSize, true, false, true);

            // Created only after the setup, because testChannels builds vectors and would be
            // counted otherwise.
            ScopedAllocationCounter allocations;
            processor.processBlock (buffer, midi);
            EXPECT_EQ (allocations.count(), 0u) << blockSize << " samples";

            // Back to full length for the next copyIn. The old contents need not survive, as they
            // are overwritten.
            buffer.setSize (numChannels, 4096, false, false, true);
        }
    }
}

// Without this, a counter stuck at 0 would let the test above pass. The vector object and its
// storage for 16 floats are two allocations; the library may make more, hence "at least".
TEST (AllocationCounter, SeesAnAllocation)
{
    ScopedAllocationCounter allocations;
    auto block = std::make_unique<std::vector<float>> (16);
    EXPECT_GE (allocations.count(), 2u);
}
} // namespace
