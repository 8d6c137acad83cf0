#include "QuendrixIds.h"
#include "Vst3Host.h"

#include "common/FloatCompare.h"
#include "common/ReferenceStage.h"
#include "common/TestSignals.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vst3host;
namespace SpeakerArr = Vst::SpeakerArr;

namespace
{
/** A long deterministic signal handed out block by block, so that consecutive blocks
    continue one another. Besides the test signal's sweep, tiny values and huge values it
    carries non-finite samples, which an upstream plug-in can pass on. */
class SignalSource
{
public:
    explicit SignalSource (int numChannels, int totalSamples = 16384)
        : channels (testChannels (numChannels, totalSamples))
    {
        for (auto& channel : channels)
        {
            channel[101] = std::numeric_limits<float>::infinity();
            channel[1203] = -std::numeric_limits<float>::infinity();
            channel[2302] = std::numeric_limits<float>::quiet_NaN();
        }
    }

    Channels next (int numSamples)
    {
        Channels block;

        for (const auto& channel : channels)
            block.emplace_back (channel.begin() + position, channel.begin() + position + numSamples);

        position += numSamples;
        return block;
    }

private:
    Channels channels;
    long position = 0;
};

/** The model's view of the plug-in: the stage's targets in their own units, and the
    wrapper's bypass. */
struct ModelState
{
    ReferenceStage stage;
    float bitDepth = 0.0f, gain = 0.0f, mix = 100.0f;
    bool bypassed = false;

    void prepare (double sampleRate)
    {
        stage.prepare ((float) sampleRate);
        stage.setTargets (bitDepth, gain, mix);
    }

    Channels expectedOutput (const Channels& input)
    {
        auto output = input;

        // While bypassed the stage does not run, so its ramps stand still.
        if (! bypassed)
        {
            std::vector<float*> pointers;

            for (auto& channel : output)
                pointers.push_back (channel.data());

            stage.process (pointers.data(), (int) pointers.size(), (int) output[0].size());
        }

        return output;
    }
};

/** One host parameter change: the normalised value the host sends and, for the crusher's
    parameters, the value in the parameter's own units that the plug-in then runs with.
    The values used are those whose 0.01 steps are exact in single precision, so the model
    can take them as written. */
struct Change
{
    Vst::ParamID id;
    double normalised;
    float plain = 0.0f;
    int32 sampleOffset = 0;
};

void apply (const std::vector<Change>& changes, ModelState& model, ParameterChanges& hostChanges)
{
    for (const auto& change : changes)
    {
        hostChanges.add (change.id, change.normalised, change.sampleOffset);

        switch (change.id)
        {
            case QuendrixIds::bitDepth: model.bitDepth = change.plain; break;
            case QuendrixIds::gain: model.gain = change.plain; break;
            case QuendrixIds::mix: model.mix = change.plain; break;
            case QuendrixIds::bypass: model.bypassed = change.normalised >= 0.5; break;
            default: break;
        }
    }

    // The plug-in hands all three values to the stage whenever one changes; a target that
    // did not change starts no ramp.
    model.stage.setTargets (model.bitDepth, model.gain, model.mix);
}

struct Step
{
    enum Kind
    {
        block,   // one process() call with these changes
        flush,   // the changes delivered by a process() call without audio
        restart, // setActive (false), a new sample rate, setActive (true)
        pause    // setProcessing (false) and (true), as on a transport stop and start
    };

    Kind kind;
    int numSamples = 0;
    std::vector<Change> changes = {};
    double sampleRate = 48000.0;
};

Step block (int numSamples, std::vector<Change> changes = {})
{
    return { Step::block, numSamples, std::move (changes) };
}

Step flush (std::vector<Change> changes)
{
    return { Step::flush, 0, std::move (changes) };
}

Step restart (double sampleRate)
{
    return { Step::restart, 0, {}, sampleRate };
}

Step pause()
{
    return { Step::pause };
}

struct Scenario
{
    const char* name;
    int numChannels;
    std::vector<Step> steps;
};

const Change bitDepthHalf { QuendrixIds::bitDepth, 0.5, 50.0f };
const Change bitDepthFull { QuendrixIds::bitDepth, 1.0, 100.0f };
const Change bitDepthNone { QuendrixIds::bitDepth, 0.0, 0.0f };
const Change gainHalf { QuendrixIds::gain, 0.5, 12.0f };
const Change gainQuarter { QuendrixIds::gain, 0.25, 6.0f };
const Change gainFull { QuendrixIds::gain, 1.0, 24.0f };
const Change gainNone { QuendrixIds::gain, 0.0, 0.0f };
const Change mixHalf { QuendrixIds::mix, 0.5, 50.0f };
const Change mixQuarter { QuendrixIds::mix, 0.25, 25.0f };
const Change mixFull { QuendrixIds::mix, 1.0, 100.0f };
const Change mixNone { QuendrixIds::mix, 0.0, 0.0f };
const Change bypassOn { QuendrixIds::bypass, 1.0 };
const Change bypassOff { QuendrixIds::bypass, 0.0 };

// At 48 kHz a ramp takes 960 steps, and the channels of a block share it: the first
// channel runs its samples, then the next continues the ramp.
const Scenario scenarios[] = {
    { "DefaultsFadeTheMixInAfterActivation", 2,
      { block (512), block (448), block (1), block (1), block (300) } },
    { "MonoFadesTheMixInAtHalfTheBlockRate", 1,
      { block (512), block (448), block (100), block (512) } },
    { "AllThreeChangesInOneBlock", 2,
      { block (256), block (512, { bitDepthHalf, gainHalf, mixHalf }), block (512), block (512),
        block (77) } },
    { "MonoWithAllThreeChanges", 1,
      { block (512, { bitDepthHalf, gainHalf, mixHalf }), block (512), block (512) } },
    { "ChangeInTheMiddleOfARamp", 2,
      { block (128), block (128, { gainHalf }), block (64, { gainQuarter, mixQuarter }), block (512),
        block (512) } },
    { "TheFullRangeOfEachParameter", 2,
      { block (64), block (256, { bitDepthFull, gainFull, mixNone }), block (512), block (512),
        block (512, { bitDepthNone, gainNone, mixFull }), block (512), block (512) } },
    // JUCE 7.0.5 applies the last point of a queue before the block and ignores the rest.
    { "OnlyTheLastPointOfAQueueCounts", 2,
      { block (256),
        block (512, { { QuendrixIds::gain, 0.9, 0.0f, 0 }, { QuendrixIds::gain, 0.5, 12.0f, 300 } }),
        block (512) } },
    { "FlushedChangesTakeEffectWithTheNextBlock", 2,
      { block (256), flush ({ bitDepthHalf, mixQuarter }), block (512), block (512), block (512) } },
    // Sending the value a parameter already has must not restart a ramp.
    { "RepeatedValuesChangeNothing", 2,
      { block (200, { mixFull }), block (200, { bitDepthNone }), block (512) } },
    { "BypassPassesInputThroughAndHoldsTheRamps", 2,
      { block (300, { gainHalf, bitDepthHalf }), block (200, { bypassOn }), block (200, { mixHalf }),
        block (200), block (200, { bypassOff }), block (512), block (512) } },
    { "MonoBypass", 1,
      { block (300, { gainHalf }), block (200, { bypassOn }), block (200, { bypassOff }), block (512) } },
    // A second activation makes the ramps jump to their targets, at the new rate's length.
    { "ReactivationAtAnotherRate", 2,
      { block (256, { bitDepthHalf, gainHalf, mixHalf }), restart (44100.0), block (512),
        block (100, { gainQuarter }), block (512), block (512) } },
    { "TransportStopAndStartKeepTheRamps", 2,
      { block (256, { gainHalf }), pause(), block (256), pause(), block (512), block (512) } },
};

// Keeps the test names that CTest lists readable.
void PrintTo (const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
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
        auto changes = owned (new ParameterChanges());

        switch (step.kind)
        {
            case Step::block:
            {
                apply (step.changes, model, *changes);
                const auto input = signal.next (step.numSamples);
                Channels output;
                ASSERT_EQ (kResultTrue, plugin.process (input, output, changes));
                ASSERT_TRUE (sameChannels (output, model.expectedOutput (input)));

                // The host's own changes must not come back to it as the plug-in's.
                EXPECT_EQ (0, plugin.lastOutputChanges().getParameterCount());
                break;
            }

            case Step::flush:
                apply (step.changes, model, *changes);
                ASSERT_EQ (kResultTrue, plugin.flushParameters (*changes));
                break;

            case Step::restart:
                ASSERT_EQ (kResultOk, plugin.stopProcessing());
                ASSERT_EQ (kResultOk, plugin.startProcessing (step.sampleRate, 512));
                model.prepare (step.sampleRate);
                break;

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
        const auto channels = SpeakerArr::getChannelCount (inputAfter);
        Channels out;
        ASSERT_EQ (kResultTrue, plugin.process (SignalSource (channels).next (64), out));
        ASSERT_EQ ((size_t) channels, out.size());
        EXPECT_NE (PluginInstance::unwrittenMarker, out.back().back());
    }
}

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
    EXPECT_NE (kResultOk, processor->setupProcessing (doubleSetup));

    EXPECT_EQ (0u, processor->getLatencySamples());
    EXPECT_EQ (Vst::kNoTail, processor->getTailSamples());
}
