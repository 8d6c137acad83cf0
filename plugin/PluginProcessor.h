#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/CrusherStage.h"

namespace ParameterIds
{
inline constexpr auto bitDepth = "bitDepthCrush";
inline constexpr auto gain = "bitCrushGain";
inline constexpr auto mix = "bitCrushMix";
} // namespace ParameterIds

/** The plug-in's processor: buses, lifecycle, parameters, state, and the crusher stage. */
class QuendrixVocalBitCrusherPluginAudioProcessor : public juce::AudioProcessor,
                                                   private juce::AudioProcessorValueTreeState::Listener
{
public:
    QuendrixVocalBitCrusherPluginAudioProcessor();
    ~QuendrixVocalBitCrusherPluginAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Hands the parameters' current values to the crusher stage. Safe from any thread. */
    void updateSmootherTargets() noexcept;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }
    const CrusherStage& getCrusherStage() const noexcept { return crusherStage; }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState valueTreeState;
    CrusherStage crusherStage;
    float currentSampleRate = 44100.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuendrixVocalBitCrusherPluginAudioProcessor)
};
