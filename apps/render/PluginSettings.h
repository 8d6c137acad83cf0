#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/**
    The state and the parameter values every instance gets, resolved once against the module:
    the --state file's preset, then the --bit-depth, --volume and --mix options on top of it.
    Message thread only, like the VST3 calls it makes.
*/
class PluginSettings
{
public:
    /** Reads the state file and checks each option against the parameter's range as the
        probe instance reports it; the probe ends up with the settings applied.
        Throws a RenderFailure: usage for a value out of range, input for an unreadable state
        file (missing, not a regular file, over 1 MiB), plugin for a state the plug-in refuses
        or ignores, or a parameter the module does not have. */
    PluginSettings (const RenderOptions& options, const juce::File& bundle, juce::AudioPluginInstance& probe);

    void applyTo (juce::AudioPluginInstance& instance) const;

    /** Writes the instance's state as a VST3 preset, through a temporary file beside it. */
    static void saveState (juce::AudioPluginInstance& instance, const juce::File& file, bool force);

    /** A table of the instance's parameters: option, range, default and current value. */
    static juce::String listParameters (juce::AudioPluginInstance& instance);

private:
    struct ParameterChange
    {
        int index;
        float normalisedValue;
    };

    void applyState (juce::AudioPluginInstance& instance) const;

    /** Switches the bypass a state brought off in an instance that renders, unless
        --keep-bypass keeps it. */
    void applyBypass (juce::AudioPluginInstance& instance) const;

    /** Throws a RenderFailure with ExitCode::plugin unless the plug-in takes the state's values. */
    void checkStateIsTaken (juce::AudioPluginInstance& probe) const;

    juce::File bundle, stateFile;
    juce::MemoryBlock state;
    std::vector<ParameterChange> changes;
    bool keepBypass = false;
};
