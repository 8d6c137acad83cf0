/*
 * Compares the plug-in's output, sample for sample, with ModelState, a separate model of the
 * expected sound, and checks the buses it offers. Each audio test sends one list of changes to
 * both sides through apply, takes the next piece from a SignalSource, and then processes it in the
 * plug-in and in the model. The two have to advance in step: a change or a block given to only one
 * of them would make every later comparison meaningless. Other tests move the host's buffers into
 * overlapping places, or check which speaker arrangements are accepted and what remains after a
 * refusal.
 */
#include "QuendrixIds.h"
#include "Vst3Host.h"

#include "common/AudioScenarios.h"
#include "common/FloatCompare.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <functional>

using namespace audioscenarios;
using namespace vst3host;
namespace SpeakerArr = Vst::SpeakerArr;

namespace
{
// The switch has no default, so a compiler can warn when an enumerator is added without an ID. The
// return after it only covers values outside the enumeration.
Vst::ParamID idOf (ScenarioParameter parameter)
{
    switch (parameter)
    {
        case ScenarioParameter::bitDepth: return QuendrixIds::bitDepth;
        case ScenarioParameter::gain: return QuendrixIds::gain;
        case ScenarioParameter::mix: return QuendrixIds::mix;
        case ScenarioParameter::bypass: return QuendrixIds::bypass;
    }

    return QuendrixIds::bypass;
}

// Feeds the plug-in's changes and the model from one list, so they cannot drift apart. It must run
// before expectedOutput for the same block, or the model would compute that block with the old
// settings.
void apply (const std::vector<Change>& changes, ModelState& model, ParameterChanges& hostChanges)
{
    for (const auto& change : changes)
        hostChanges.add (idOf (change.parameter), change.normalised, change.sampleOffset);

    applyToModel (changes, model);
}

class ModuleAudioTest : public testing::TestWithParam<Scenario>
{
};
} // namespace

TEST_P (ModuleAudioTest, MatchesTheReferenceSampleForSample)
{
    const auto& scenario = GetParam();
    PluginInstance plugin;
    ASSERT_NE (nullptr, plugin.processor());

    // The layout has to be chosen before startProcessing, as an active plug-in refuses new
    // arrangements. Scenarios with two channels rely on the stereo default.
    if (scenario.numChannels == 1)
    {
        Vst::SpeakerArrangement mono = SpeakerArr::kMono;
        ASSERT_EQ (kResultTrue, plugin.processor()->setBusArrangements (&mono, 1, &mono, 1));
    }

    ASSERT_EQ (kResultOk, plugin.startProcessing (48000.0, 512));

    ModelState model;
    model.prepare (48000.0);
    SignalSource signal (scenario.numChannels);

    for (size_t s = 0; s < scenario.steps.size(); ++s)
    {
        const auto& step = scenario.steps[s];
        SCOPED_TRACE ("step " + std::to_string (s));
        // New for each step, so changes sent once are not sent again with a later block.
        auto changes = owned (new ParameterChanges());

        switch (step.kind)
        {
            case Step::block:
            {
                apply (step.changes, model, *changes);
                const auto input = signal.next (step.numSamples);
                Channels output;
                ASSERT_EQ (kResultTrue, plugin.process (input, output, changes));
                // ASSERT and not EXPECT: after a first mismatch the later blocks would probably
                // differ too and bury the step that caused it.
                ASSERT_TRUE (sameChannels (output, model.expectedOutput (input)));

                // The host's own changes must not come back to it as the plug-in's.
                EXPECT_EQ (0, plugin.lastOutputChanges().getParameterCount());
                break;
            }

            // Delivers parameters without audio. The model takes the same changes but computes no
            // output, so the effect is checked by the next block step.
            case Step::flush:
                apply (step.changes, model, *changes);
                ASSERT_EQ (kResultTrue, plugin.flushParameters (*changes));
                break;

            // The plug-in is stopped and started at the step's rate, and the model is prepared
            // again to match. The signal source is not reset, so the input runs on across the
            // restart.
            case Step::restart:
                ASSERT_EQ (kResultOk, plugin.stopProcessing());
                ASSERT_EQ (kResultOk, plugin.startProcessing (step.sampleRate, 512));
                model.prepare (step.sampleRate);
                break;

            // The model is deliberately left alone here: switching processing off and on must not
            // reset parameters or ramps, and the next block would reveal it if it did.
            case Step::pause:
                ASSERT_EQ (kResultTrue, plugin.processor()->setProcessing (false));
                ASSERT_EQ (kResultTrue, plugin.processor()->setProcessing (true));
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Scenarios, ModuleAudioTest, testing::ValuesIn (scenarios),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ModuleAudio, InstancesProcessIndependently)
{
    // Each instance has its own parameters and ramps; nothing is shared through the module.
    constexpr int numInstances = 3;
    std::vector<std::unique_ptr<PluginInstance>> plugins;
    std::vector<ModelState> models (numInstances);
    // Instance 0 never gets a change, so anything leaking from the other two would show in its
    // output. All three hear the same input; round 0 runs before any change, round 1 brings the
    // settings, and rounds 2 and 3 follow on without changes.
    const std::vector<Change> settings[numInstances] = { {}, { gainHalf, mixQuarter }, { bitDepthHalf } };
    SignalSource signal (2);

    for (int i = 0; i < numInstances; ++i)
    {
        plugins.push_back (std::make_unique<PluginInstance>());
        ASSERT_EQ (kResultOk, plugins.back()->startProcessing (48000.0, 512));
        models[(size_t) i].prepare (48000.0);
    }

    for (int round = 0; round < 4; ++round)
    {
        const auto input = signal.next (400);

        for (int i = 0; i < numInstances; ++i)
        {
            auto changes = owned (new ParameterChanges());

            if (round == 1)
                apply (settings[i], models[(size_t) i], *changes);

            Channels output;
            ASSERT_EQ (kResultTrue, plugins[(size_t) i]->process (input, output, changes));
            ASSERT_TRUE (sameChannels (output, models[(size_t) i].expectedOutput (input)))
                << "instance " << i;
        }
    }

    // Release out of creation order, the last one while still processing.
    plugins[1].reset();
    plugins[0].reset();
    plugins[2].reset();
}

// With no controller attached, parameter changes can reach the component only through the process
// call. The middle block brings them, and the last one shows that they persist.
TEST (ModuleAudio, ComponentWorksWithoutAController)
{
    PluginInstance plugin (Connection::noController);
    ASSERT_NE (nullptr, plugin.processor());
    ASSERT_EQ (kResultOk, plugin.startProcessing (48000.0, 512));

    ModelState model;
    model.prepare (48000.0);
    SignalSource signal (2);

    const std::vector<Change> changesPerBlock[] = { {}, { gainHalf, mixHalf }, {} };

    for (const auto& changes : changesPerBlock)
    {
        auto hostChanges = owned (new ParameterChanges());
        apply (changes, model, *hostChanges);
        const auto input = signal.next (512);
        Channels output;
        ASSERT_EQ (kResultTrue, plugin.process (input, output, hostChanges));
        ASSERT_TRUE (sameChannels (output, model.expectedOutput (input)));
    }
}

//==============================================================================
/** Where a host puts its output buffers against its input buffers, each input buffer with
    a spare sample at its end, and which channel's output each output buffer holds after
    the call: where outputs share memory, the one written last, as the channels are written
    in order. */
struct BufferLayout
{
    const char* name;
    // Receives outputs already pointing at separate buffers, so a layout changes only what it
    // needs to; SeparateBuffers changes nothing.
    std::function<void (const std::vector<float*>& inputs, std::vector<float*>& outputs)> place;
    size_t holds[2];
};

void PrintTo (const BufferLayout& layout, std::ostream* out)
{
    *out << layout.name;
}

/** Whether output channel c holds the expected channel holds[c]. */
testing::AssertionResult outputsHold (const std::vector<float*>& outputs, int numSamples,
                                      const Channels& expected, const size_t (&holds)[2])
{
    // Reads through the pointers the plug-in was given, so shared memory is seen as the host would
    // see it. With holds { 1, 1 } both entries copy the same buffer and both are compared with
    // expected channel 1.
    Channels held, heldExpected;

    for (size_t c = 0; c < 2; ++c)
    {
        held.emplace_back (outputs[c], outputs[c] + numSamples);
        heldExpected.push_back (expected[holds[c]]);
    }

    return sameChannels (held, heldExpected);
}

// Each overlapping layout breaks a simple loop in its own way. With the channels crossed, writing
// output 0 destroys input 1 before channel 1 has been read. One sample into the input, output
// sample 0 lands on input sample 1, so a forward loop would read back its own results.
const BufferLayout bufferLayouts[] = {
    { "SeparateBuffers", [] (const auto&, auto&) {}, { 0, 1 } },
    { "InPlace", [] (const auto& inputs, auto& outputs) { outputs = inputs; }, { 0, 1 } },
    { "InPlaceWithTheChannelsCrossed", [] (const auto& inputs, auto& outputs) { outputs = { inputs[1], inputs[0] }; },
      { 0, 1 } },
    { "OutputsInOneBuffer", [] (const auto&, auto& outputs) { outputs[1] = outputs[0]; }, { 1, 1 } },
    { "OutputsOneSampleIntoTheirInputs",
      [] (const auto& inputs, auto& outputs) { outputs = { inputs[0] + 1, inputs[1] + 1 }; }, { 0, 1 } },
};

class ModuleBufferLayout : public testing::TestWithParam<BufferLayout>
{
};

TEST_P (ModuleBufferLayout, OutputIsTheReferenceWhereverTheBuffersLie)
{
    constexpr int blockSize = 300;
    const auto& layout = GetParam();
    PluginInstance plugin;
    ASSERT_EQ (kResultOk, plugin.startProcessing (48000.0, 512));

    ModelState model;
    model.prepare (48000.0);
    SignalSource signal (2);

    // The first block starts ramps that run on into the second.
    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE ("block " + std::to_string (index));
        auto changes = owned (new ParameterChanges());

        if (index == 0)
            apply ({ bitDepthHalf, gainHalf, mixQuarter }, model, *changes);

        const auto input = signal.next (blockSize);
        // Computed from input, while the plug-in works on copies in inputBuffers. Processing in
        // place therefore cannot alter what the model hears.
        const auto expected = model.expectedOutput (input);

        // The spare sample gives room for outputs that start at inputs + 1: 300 samples from index
        // 1 end at index 300, the last of 301.
        Channels inputBuffers (2, std::vector<float> (blockSize + 1));
        Channels outputBuffers (2, std::vector<float> (blockSize, PluginInstance::unwrittenMarker));
        std::vector<float*> inputs, outputs;

        for (size_t c = 0; c < 2; ++c)
        {
            std::copy (input[c].begin(), input[c].end(), inputBuffers[c].begin());
            inputs.push_back (inputBuffers[c].data());
            outputs.push_back (outputBuffers[c].data());
        }

        layout.place (inputs, outputs);

        ASSERT_EQ (kResultTrue, plugin.processBuffers (inputs, outputs, blockSize, changes));
        ASSERT_TRUE (outputsHold (outputs, blockSize, expected, layout.holds));
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, ModuleBufferLayout, testing::ValuesIn (bufferLayouts),
                          [] (const auto& info) { return std::string (info.param.name); });

/** A host that keeps its buffers but moves its output pointers from block to block, to
    overlapping places too, and lengthens a block over pointers that were fine for a
    shorter one: every block still gets the reference's samples. */
TEST (ModuleBufferLayout, OutputIsTheReferenceWhenTheHostMovesItsBuffersBetweenBlocks)
{
    // One buffer holds both inputs, channel 1's at inputSpacing, and, for separate outputs,
    // the outputs from separateOutputs on.
    constexpr size_t inputSpacing = 512, separateOutputs = 1024, storageSize = 2048;

    // One call in the sequence. Unlike the layouts above, all rows run in a single instance, so
    // the order in the table is part of the test.
    struct Block
    {
        const char* name;
        int numSamples;
        std::function<void (const std::vector<float*>& inputs, std::vector<float*>& outputs)> place;
        size_t holds[2];
    };

    const auto separate = [] (const auto& inputs, auto& outputs)
    { outputs = { inputs[0] + separateOutputs, inputs[0] + separateOutputs + inputSpacing }; };

    // Channel 0's output ends where channel 1's input starts at 128 samples and runs into
    // it for longer blocks.
    const auto beforeInputOne = [] (const auto& inputs, auto& outputs)
    { outputs = { inputs[1] - 128, inputs[0] + separateOutputs }; };

    // Input 0 starts at 0 and input 1 at 512, so beforeInputOne puts output 0 at 384. With 128
    // samples it covers 384 to 511 and touches nothing; with 256 it reaches 639 and covers the
    // first 128 samples of input 1; with 64 it is clear again. A plug-in that judged overlap by
    // the pointers alone, or remembered the answer from the previous block, would fail in the last
    // rows.
    const Block blocks[] = {
        { "separate buffers", 256, separate, { 0, 1 } },
        { "the same buffers again", 256, separate, { 0, 1 } },
        { "in place", 256, [] (const auto& inputs, auto& outputs) { outputs = inputs; }, { 0, 1 } },
        { "both outputs in one buffer", 256,
          [] (const auto& inputs, auto& outputs) { outputs = { inputs[0] + separateOutputs, inputs[0] + separateOutputs }; },
          { 1, 1 } },
        { "separate buffers after the overlap", 256, separate, { 0, 1 } },
        { "output 0 right before input 1", 128, beforeInputOne, { 0, 1 } },
        { "the same pointers, output 0 over input 1", 256, beforeInputOne, { 0, 1 } },
        { "the same pointers, a shorter block again", 64, beforeInputOne, { 0, 1 } },
    };

    PluginInstance plugin;
    ASSERT_EQ (kResultOk, plugin.startProcessing (48000.0, 512));

    ModelState model;
    model.prepare (48000.0);
    SignalSource signal (2);
    std::vector<float> storage (storageSize);
    // Points into storage, which must not be resized during the test. The input places stay the
    // same for every row; only the outputs move.
    const std::vector<float*> inputs { storage.data(), storage.data() + inputSpacing };

    for (size_t index = 0; index < std::size (blocks); ++index)
    {
        const auto& block = blocks[index];
        SCOPED_TRACE (block.name);
        auto changes = owned (new ParameterChanges());

        // Ramps start in the first block and end a few blocks later.
        if (index == 0)
            apply ({ bitDepthHalf, gainHalf, mixQuarter }, model, *changes);

        const auto input = signal.next (block.numSamples);
        const auto expected = model.expectedOutput (input);

        // The fill has to come before the inputs are copied in, as they share this storage. It
        // also wipes the previous block's output, which could otherwise pass for a fresh result.
        std::fill (storage.begin(), storage.end(), PluginInstance::unwrittenMarker);

        for (size_t c = 0; c < 2; ++c)
            std::copy (input[c].begin(), input[c].end(), inputs[c]);

        std::vector<float*> outputs;
        block.place (inputs, outputs);
        // A copy goes to the plug-in call, so the fixed input pointers stay as they are for the
        // next row.
        auto hostInputs = inputs;

        ASSERT_EQ (kResultTrue, plugin.processBuffers (hostInputs, outputs, block.numSamples, changes));
        ASSERT_TRUE (outputsHold (outputs, block.numSamples, expected, block.holds));
    }
}

//==============================================================================
TEST (ModuleBuses, OffersOneStereoMainBusEachWayAndNoEventBuses)
{
    PluginInstance plugin;
    auto* component = plugin.component();
    ASSERT_NE (nullptr, component);

    EXPECT_EQ (0, component->getBusCount (Vst::kEvent, Vst::kInput));
    EXPECT_EQ (0, component->getBusCount (Vst::kEvent, Vst::kOutput));

    const std::pair<Vst::BusDirection, const char*> buses[] = { { Vst::kInput, "Input" },
                                                                { Vst::kOutput, "Output" } };

    for (const auto& [direction, name] : buses)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (1, component->getBusCount (Vst::kAudio, direction));

        Vst::BusInfo info {};
        ASSERT_EQ (kResultTrue, component->getBusInfo (Vst::kAudio, direction, 0, info));
        EXPECT_EQ (Vst::kAudio, info.mediaType);
        EXPECT_EQ (direction, info.direction);
        EXPECT_EQ (2, info.channelCount);
        EXPECT_EQ (name, toAscii (info.name));
        EXPECT_EQ (Vst::kMain, info.busType);
        EXPECT_EQ ((uint32) Vst::BusInfo::kDefaultActive, info.flags);
        // There is exactly one audio bus each way, so index 1 is the first one past the end, and
        // with no event buses even index 0 must fail.
        EXPECT_NE (kResultTrue, component->getBusInfo (Vst::kAudio, direction, 1, info));
        EXPECT_NE (kResultTrue, component->getBusInfo (Vst::kEvent, direction, 0, info));

        Vst::SpeakerArrangement arrangement = 0;
        ASSERT_EQ (kResultTrue, plugin.processor()->getBusArrangement (direction, 0, arrangement));
        EXPECT_EQ (SpeakerArr::kStereo, arrangement);
    }
}

TEST (ModuleBuses, AcceptsOnlyMatchingMonoOrStereo)
{
    const auto mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo, surround = SpeakerArr::k51;

    // The last two columns give the layout after the request, also for refused ones. Mono to
    // stereo ends as stereo both ways and stereo to mono as mono both ways, following the output;
    // 5.1 is not supported at all and ends as stereo.
    const struct
    {
        const char* what;
        Vst::SpeakerArrangement input, output;
        bool accepted;
        Vst::SpeakerArrangement inputAfter, outputAfter;
    } cases[] = {
        { "stereo to stereo", stereo, stereo, true, stereo, stereo },
        { "mono to mono", mono, mono, true, mono, mono },
        { "mono to stereo", mono, stereo, false, stereo, stereo },
        { "stereo to mono", stereo, mono, false, mono, mono },
        { "5.1 to 5.1", surround, surround, false, stereo, stereo },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets an instance of its own, so the layout left by one request cannot
        // influence the next.
        PluginInstance plugin;
        auto* processor = plugin.processor();
        ASSERT_NE (nullptr, processor);

        auto input = c.input, output = c.output;
        EXPECT_EQ (c.accepted, processor->setBusArrangements (&input, 1, &output, 1) == kResultTrue);

        // A refused request leaves the nearest layout the plug-in supports, preferring the
        // output's channel count.
        Vst::SpeakerArrangement inputAfter = 0, outputAfter = 0;
        ASSERT_EQ (kResultTrue, processor->getBusArrangement (Vst::kInput, 0, inputAfter));
        ASSERT_EQ (kResultTrue, processor->getBusArrangement (Vst::kOutput, 0, outputAfter));
        EXPECT_EQ (c.inputAfter, inputAfter);
        EXPECT_EQ (c.outputAfter, outputAfter);

        // Whatever it settled on, the plug-in processes with it.
        ASSERT_EQ (kResultOk, plugin.startProcessing (48000.0, 512));
        // Taken from the layout the plug-in reports, not from the one requested, so a refused mono
        // to stereo request is fed two channels.
        const auto channels = SpeakerArr::getChannelCount (inputAfter);
        Channels out;
        ASSERT_EQ (kResultTrue, plugin.process (SignalSource (channels).next (64), out));
        ASSERT_EQ ((size_t) channels, out.size());
        // The last sample of the last channel is the one most likely to be missed if too few
        // channels or samples were processed, so it stands for the whole output.
        EXPECT_NE (PluginInstance::unwrittenMarker, out.back().back());
    }
}

// The same request is accepted by an inactive instance. While active, a refusal must also leave
// the layout untouched, not move it to the nearest supported one, because the buffers of a running
// host match the old layout.
TEST (ModuleBuses, RefusesNewArrangementsWhileActive)
{
    PluginInstance plugin;
    ASSERT_EQ (kResultOk, plugin.startProcessing (48000.0, 512));

    Vst::SpeakerArrangement mono = SpeakerArr::kMono;
    EXPECT_NE (kResultTrue, plugin.processor()->setBusArrangements (&mono, 1, &mono, 1));

    Vst::SpeakerArrangement output = 0;
    ASSERT_EQ (kResultTrue, plugin.processor()->getBusArrangement (Vst::kOutput, 0, output));
    EXPECT_EQ (SpeakerArr::kStereo, output);
}

TEST (ModuleBuses, ProcessesSinglePrecisionOnlyWithoutLatencyOrTail)
{
    PluginInstance plugin;
    auto* processor = plugin.processor();
    ASSERT_NE (nullptr, processor);

    EXPECT_EQ (kResultTrue, processor->canProcessSampleSize (Vst::kSample32));
    EXPECT_NE (kResultTrue, processor->canProcessSampleSize (Vst::kSample64));

    Vst::ProcessSetup doubleSetup { Vst::kRealtime, Vst::kSample64, 512, 48000.0 };
    // The refusal must hold in the setup as well as in the query above, since a host may announce
    // 64-bit samples without asking first.
    EXPECT_NE (kResultOk, processor->setupProcessing (doubleSetup));

    EXPECT_EQ (0u, processor->getLatencySamples());
    EXPECT_EQ (Vst::kNoTail, processor->getTailSamples());
}
