#pragma once

#include "common/ReferenceStage.h"
#include "common/TestSignals.h"

#include <limits>
#include <ostream>
#include <vector>

/**
    The audio scenarios that every host test of the built plug-in plays (the VST3 module's
    and the LV2 plug-in's): steps of blocks and parameter changes, and the reference model's
    view of what the plug-in must then output. The plug-in is the same in every format, so
    its output must be too, sample for sample.
*/
namespace audioscenarios
{
using Channels = std::vector<std::vector<float>>;

/** The parameters as the scenarios name them; each host maps them to its own IDs. */
enum class ScenarioParameter
{
    bitDepth,
    gain,
    mix,
    bypass // the wrapper's: VST3's bypass parameter, LV2's lv2:enabled port inverted
};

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
    ScenarioParameter parameter;
    double normalised;
    float plain = 0.0f;
    int sampleOffset = 0;
};

/** The plug-in's view of a block's changes: it hands all three values to the stage whenever
    one changes, and a target that did not change starts no ramp. */
inline void applyToModel (const std::vector<Change>& changes, ModelState& model)
{
    for (const auto& change : changes)
    {
        switch (change.parameter)
        {
            case ScenarioParameter::bitDepth: model.bitDepth = change.plain; break;
            case ScenarioParameter::gain: model.gain = change.plain; break;
            case ScenarioParameter::mix: model.mix = change.plain; break;
            case ScenarioParameter::bypass: model.bypassed = change.normalised >= 0.5; break;
        }
    }

    model.stage.setTargets (model.bitDepth, model.gain, model.mix);
}

struct Step
{
    enum Kind
    {
        block,   // one audio callback with these changes
        flush,   // the changes delivered by a callback without audio
        restart, // deactivation, a new sample rate, activation
        pause    // processing stopped and started, as on a transport stop and start
    };

    Kind kind;
    int numSamples = 0;
    std::vector<Change> changes = {};
    double sampleRate = 48000.0;
};

inline Step block (int numSamples, std::vector<Change> changes = {})
{
    return { Step::block, numSamples, std::move (changes) };
}

inline Step flush (std::vector<Change> changes)
{
    return { Step::flush, 0, std::move (changes) };
}

inline Step restart (double sampleRate)
{
    return { Step::restart, 0, {}, sampleRate };
}

inline Step pause()
{
    return { Step::pause };
}

struct Scenario
{
    const char* name;
    int numChannels;
    std::vector<Step> steps;
};

const Change bitDepthHalf { ScenarioParameter::bitDepth, 0.5, 50.0f };
const Change bitDepthFull { ScenarioParameter::bitDepth, 1.0, 100.0f };
const Change bitDepthNone { ScenarioParameter::bitDepth, 0.0, 0.0f };
const Change gainHalf { ScenarioParameter::gain, 0.5, 12.0f };
const Change gainQuarter { ScenarioParameter::gain, 0.25, 6.0f };
const Change gainFull { ScenarioParameter::gain, 1.0, 24.0f };
const Change gainNone { ScenarioParameter::gain, 0.0, 0.0f };
const Change mixHalf { ScenarioParameter::mix, 0.5, 50.0f };
const Change mixQuarter { ScenarioParameter::mix, 0.25, 25.0f };
const Change mixFull { ScenarioParameter::mix, 1.0, 100.0f };
const Change mixNone { ScenarioParameter::mix, 0.0, 0.0f };
const Change bypassOn { ScenarioParameter::bypass, 1.0 };
const Change bypassOff { ScenarioParameter::bypass, 0.0 };

// At 48 kHz a ramp takes 960 steps, and the channels of a block share it: the first
// channel runs its samples, then the next continues the ramp.
inline const Scenario scenarios[] = {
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
        block (512, { { ScenarioParameter::gain, 0.9, 0.0f, 0 }, { ScenarioParameter::gain, 0.5, 12.0f, 300 } }),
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
inline void PrintTo (const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}
} // namespace audioscenarios
