#include "Lv2Host.h"

#include "common/AudioScenarios.h"
#include "common/FloatCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

using namespace audioscenarios;
using namespace lv2host;

namespace
{
const char* idOf (ScenarioParameter parameter)
{
    switch (parameter)
    {
        case ScenarioParameter::bitDepth: return "bitDepthCrush";
        case ScenarioParameter::gain: return "bitCrushGain";
        case ScenarioParameter::mix: return "bitCrushMix";
        case ScenarioParameter::bypass: break;
    }

    return "";
}

float maximumOf (ScenarioParameter parameter)
{
    return parameter == ScenarioParameter::gain ? 24.0f : 100.0f;
}

/** The scenario's changes as an LV2 host sends them: patch:Set messages in the parameters'
    own units at their frames, and the bypass on the lv2:enabled port. */
std::vector<Message> apply (const std::vector<Change>& changes, ModelState& model, PluginInstance& plugin)
{
    std::vector<Message> messages;

    for (const auto& change : changes)
    {
        if (change.parameter == ScenarioParameter::bypass)
            plugin.setEnabled (change.normalised < 0.5);
        else
            messages.push_back (setMessage (idOf (change.parameter),
                                            (float) change.normalised * maximumOf (change.parameter),
                                            change.sampleOffset));
    }

    applyToModel (changes, model);
    return messages;
}

// An LV2 instance runs at one sample rate for its life and always has its two stereo
// ports, so the scenarios that change the rate or the channel count are the VST3 module's.
std::vector<Scenario> lv2Scenarios()
{
    std::vector<Scenario> result;

    for (const auto& scenario : scenarios)
        if (scenario.numChannels == 2
            && std::none_of (scenario.steps.begin(), scenario.steps.end(),
                             [] (const Step& step) { return step.kind == Step::restart; }))
            result.push_back (scenario);

    return result;
}

class Lv2AudioTest : public testing::TestWithParam<std::tuple<Scenario, double>>
{
};
} // namespace

TEST_P (Lv2AudioTest, MatchesTheReferenceSampleForSample)
{
    const auto& [scenario, sampleRate] = GetParam();
    PluginInstance plugin (sampleRate);
    ASSERT_TRUE (plugin.isValid());

    ModelState model;
    model.prepare (sampleRate);
    SignalSource signal (2);
    bool firstRun = true;

    // The host's own changes do not come back to it; only the first run tells it every value.
    const auto expectNoReportsAfterTheFirstRun = [&]
    {
        if (! std::exchange (firstRun, false))
        {
            EXPECT_TRUE (plugin.lastReports().empty());
        }
    };

    for (size_t s = 0; s < scenario.steps.size(); ++s)
    {
        const auto& step = scenario.steps[s];
        SCOPED_TRACE ("step " + std::to_string (s));

        switch (step.kind)
        {
            case Step::block:
            {
                const auto messages = apply (step.changes, model, plugin);
                const auto input = signal.next (step.numSamples);
                ASSERT_TRUE (sameChannels (plugin.run (input, messages), model.expectedOutput (input)));
                expectNoReportsAfterTheFirstRun();
                break;
            }

            case Step::flush:
                plugin.runWithoutAudio (apply (step.changes, model, plugin));
                expectNoReportsAfterTheFirstRun();
                break;

            case Step::pause:
                plugin.deactivate();
                plugin.activate();
                break;

            case Step::restart:
                FAIL() << "not an LV2 scenario";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Scenarios, Lv2AudioTest,
                          testing::Combine (testing::ValuesIn (lv2Scenarios()),
                                            testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param).name) + "At"
                                     + std::to_string ((int) std::get<1> (info.param));
                          });

TEST (Lv2Audio, InstancesProcessIndependently)
{
    // Each instance has its own parameters and ramps; nothing is shared through the library.
    PluginInstance first (48000.0), second (48000.0);
    ModelState firstModel, secondModel;
    firstModel.prepare (48000.0);
    secondModel.prepare (48000.0);
    SignalSource signal (2);

    for (int round = 0; round < 3; ++round)
    {
        const auto input = signal.next (400);
        const auto messages =
            round == 1 ? apply ({ gainHalf, mixQuarter }, secondModel, second) : std::vector<Message> {};

        ASSERT_TRUE (sameChannels (first.run (input), firstModel.expectedOutput (input)));
        ASSERT_TRUE (sameChannels (second.run (input, messages), secondModel.expectedOutput (input)));
    }
}

TEST (Lv2Audio, ValuesThatAreNoNumbersChangeNothing)
{
    // A host's patch:Set with NaN or an infinity, which a broken automation lane can send.
    PluginInstance plugin (48000.0);
    ModelState model;
    model.prepare (48000.0);
    SignalSource signal (2);

    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (value);
        const auto input = signal.next (500);
        const auto output = plugin.run (input, { setMessage ("bitDepthCrush", value),
                                                 setMessage ("bitCrushGain", value),
                                                 setMessage ("bitCrushMix", value) });
        ASSERT_TRUE (sameChannels (output, model.expectedOutput (input)));

        plugin.runWithoutAudio ({ getAllMessage() });
        const std::map<std::string, float> defaults { { "bitDepthCrush", 0.0f }, { "bitCrushGain", 0.0f },
                                                      { "bitCrushMix", 100.0f } };
        EXPECT_EQ (defaults, plugin.lastReportedValues());
    }
}
