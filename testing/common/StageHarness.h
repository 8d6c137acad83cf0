#pragma once

#include "dsp/CrusherStage.h"
#include "common/ReferenceStage.h"

#include <vector>

/**
    A crusher stage wired the way the processor wires it (targets read from atomics on a
    change request), next to the reference model driven synchronously. Tests run both on
    the same input and compare.
*/
struct StageHarness
{
    std::atomic<float> bitDepth { 0.0f }, gain { 0.0f }, mix { 100.0f };
    CrusherStage stage;
    ReferenceStage reference;

    /** With the kernels that suit this processor, or the given ones. */
    explicit StageHarness (const CrusherKernels& kernels = CrusherKernels::best()) : stage (kernels)
    {
        stage.setTargetSources ({ &bitDepth, &gain, &mix });
    }

    /** A parameter change as the processor announces it. */
    void setParameters (float bitDepthPercent, float gainDb, float mixPercent)
    {
        bitDepth = bitDepthPercent;
        gain = gainDb;
        mix = mixPercent;
        stage.requestTargetUpdate();
        reference.setTargets (bitDepthPercent, gainDb, mixPercent);
    }

    /** prepareToPlay's sequence: prepare, then re-send the targets. */
    void prepare (float sampleRate)
    {
        stage.prepare (sampleRate);
        stage.requestTargetUpdate();
        reference.prepare (sampleRate);
        reference.setTargets (bitDepth, gain, mix);
    }

    /** Runs both on copies of the input; returns the stage's output and fills the model's. */
    using Channels = std::vector<std::vector<float>>;

    Channels process (const Channels& input, Channels* referenceOutput = nullptr)
    {
        auto output = input;
        auto expected = input;
        runStage (output);

        std::vector<float*> pointers;
        for (auto& channel : expected)
            pointers.push_back (channel.data());

        reference.process (pointers.data(), (int) pointers.size(), expected.empty() ? 0 : (int) expected[0].size());

        if (referenceOutput != nullptr)
            *referenceOutput = std::move (expected);

        return output;
    }

private:
    void runStage (Channels& channels)
    {
        std::vector<float*> pointers;
        for (auto& channel : channels)
            pointers.push_back (channel.data());

        juce::dsp::AudioBlock<float> block (pointers.data(), pointers.size(), channels.empty() ? 0 : channels[0].size());
        stage.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
};
