#pragma once

#include "Vst3Host.h"

#include <vector>

/**
    One process() call laid out by hand as a host lays it out, for tests that bend its
    fields before the call: one bus each way, the input's channels in, as many out, the
    outputs filled with PluginInstance::unwrittenMarker. Every part lives in its own heap
    block, so that AddressSanitizer reports any access past what the host passed.
*/
struct HostCall
{
    HostCall (const vst3host::Channels& input, Steinberg::Vst::IParameterChanges* changes)
        : inputs (input),
          outputs (input.size(), std::vector<float> (input.empty() ? 0 : input[0].size(),
                                                     vst3host::PluginInstance::unwrittenMarker))
    {
        for (auto& channel : inputs)
            inputPointers.push_back (channel.data());

        for (auto& channel : outputs)
            outputPointers.push_back (channel.data());

        inputBuses[0].numChannels = (Steinberg::int32) inputs.size();
        inputBuses[0].channelBuffers32 = inputPointers.data();
        outputBuses[0].numChannels = (Steinberg::int32) outputs.size();
        outputBuses[0].channelBuffers32 = outputPointers.data();

        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = outputs.empty() ? 0 : (Steinberg::int32) outputs[0].size();
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = inputBuses.data();
        data.outputs = outputBuses.data();
        data.inputParameterChanges = changes;
    }

    HostCall (const HostCall&) = delete;
    HostCall& operator= (const HostCall&) = delete;

    vst3host::Channels inputs, outputs;
    std::vector<float*> inputPointers, outputPointers;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuses = std::vector<Steinberg::Vst::AudioBusBuffers> (1);
    std::vector<Steinberg::Vst::AudioBusBuffers> outputBuses = std::vector<Steinberg::Vst::AudioBusBuffers> (1);
    Steinberg::Vst::ProcessData data;
};
