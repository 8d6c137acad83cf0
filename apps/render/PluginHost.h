#pragma once

#include "RenderFailure.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The Quendrix.vst3 module, loaded through JUCE's VST3 hosting as a DAW loads it, and the
    factory of its instances. Everything here runs on the message thread, as VST3 asks.
*/
class PluginHost
{
public:
    /** Loads the bundle, or the first one found in the usual places if none is given.
        Throws a RenderFailure (ExitCode::plugin) that names the path and the reason. */
    explicit PluginHost (const juce::File& requestedBundle);

    const juce::File& getBundle() const noexcept { return bundle; }

    /** "Quendrix Bitcrusher 1.0.1 by Ferrowyn". */
    juce::String describe() const;

    /** A fresh instance with a mono or stereo layout, not yet activated. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize,
                                                               int numChannels) const;

    /** On Linux ~/.vst3/Quendrix.vst3, else /usr/lib/vst3/Quendrix.vst3, else, only for the
        renderer binary that the build tree made, run from there, the build tree's bundle; on
        Windows %CommonProgramFiles%\VST3\Quendrix.vst3. */
    static juce::Array<juce::File> getDefaultBundles();

private:
    juce::String explainLoadFailure() const;

    juce::File bundle;
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};
