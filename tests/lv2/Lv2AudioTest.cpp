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

/** The scenario's changes as an LV2 host makes them: each parameter's control port set in
    the parameter's own units (so a later change of a parameter in the same block overrides
    an earlier one), and the bypass on the lv2:enabled port. */
void apply (const std::vector<Change>& changes, ModelState& model, PluginInstance& plugin)
{
    for (const auto& change : changes)
    {
        if (change.parameter == ScenarioParameter::bypass)
            plugin.setEnabled (change.normalised < 0.5);
        else
            plugin.setControl (idOf (change.parameter), (float) change.normalised * maximumOf (change.parameter));
    }

    applyToModel (changes, model);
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

    for (size_t s = 0; s < scenario.steps.size(); ++s)
    {
        const auto& step = scenario.steps[s];
        SCOPED_TRACE ("step " + std::to_string (s));

        switch (step.kind)
        {
            case Step::block:
            {
                apply (step.changes, model, plugin);
                const auto input = signal.next (step.numSamples);
                ASSERT_TRUE (sameChannels (plugin.run (input), model.expectedOutput (input)));
                break;
            }

            case Step::flush:
                apply (step.changes, model, plugin);
                plugin.runWithoutAudio();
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

        if (round == 1)
            apply ({ gainHalf, mixQuarter }, secondModel, second);

        ASSERT_TRUE (sameChannels (first.run (input), firstModel.expectedOutput (input)));
        ASSERT_TRUE (sameChannels (second.run (input), secondModel.expectedOutput (input)));
    }
}

TEST (Lv2Audio, PortValuesThatAreNoNumbersChangeNothing)
{
    // NaN or an infinity on a control port, which a broken automation lane can give.
    PluginInstance plugin (48000.0);
    ModelState model;
    model.prepare (48000.0);
    SignalSource signal (2);
    const std::map<std::string, float> defaults { { "bitDepthCrush", 0.0f }, { "bitCrushGain", 0.0f },
                                                  { "bitCrushMix", 100.0f } };

    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (value);

        for (const auto& symbol : parameterSymbols)
            plugin.setControl (symbol, value);

        const auto input = signal.next (500);
        ASSERT_TRUE (sameChannels (plugin.run (input), model.expectedOutput (input)));
        EXPECT_EQ (defaults, heldValues (plugin));
    }

    // A number again counts.
    apply ({ gainHalf }, model, plugin);
    const auto input = signal.next (500);
    EXPECT_TRUE (sameChannels (plugin.run (input), model.expectedOutput (input)));
}

TEST (Lv2Audio, PortValuesOutsideTheRangeAreClamped)
{
    PluginInstance plugin (48000.0);
    plugin.setControl ("bitDepthCrush", 250.0f);
    plugin.setControl ("bitCrushGain", -3.0f);
    plugin.setControl ("bitCrushMix", 1.0e30f);
    plugin.runWithoutAudio();

    const std::map<std::string, float> clamped { { "bitDepthCrush", 100.0f }, { "bitCrushGain", 0.0f },
                                                 { "bitCrushMix", 100.0f } };
    EXPECT_EQ (clamped, heldValues (plugin));
}
