#pragma once

#include "plugin/PluginProcessor.h"

#include <vector>

using Processor = QuendrixVocalBitCrusherPluginAudioProcessor;
using Channels = std::vector<std::vector<float>>;

inline juce::RangedAudioParameter& parameter (Processor& processor, const char* id)
{
    return *processor.getValueTreeState().getParameter (id);
}

/** Sets a parameter in its own units the way a host or a knob does, with notification. */
inline void setPlainValue (Processor& processor, const char* id, float plainValue)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

inline float plainValue (Processor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

inline void copyIn (const Channels& channels, juce::AudioBuffer<float>& buffer)
{
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom ((int) c, 0, channels[c].data(), (int) channels[c].size());
}

inline Channels copyOut (const juce::AudioBuffer<float>& buffer)
{
    Channels channels ((size_t) buffer.getNumChannels());

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels[(size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());

    return channels;
}

/** One block through processBlock, as a host's audio callback would run it. */
inline Channels processChannels (Processor& processor, const Channels& input)
{
    const auto numSamples = input.empty() ? 0 : (int) input[0].size();
    juce::AudioBuffer<float> buffer ((int) input.size(), numSamples);
    copyIn (input, buffer);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return copyOut (buffer);
}
