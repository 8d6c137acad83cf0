#pragma once

#include "plugin/PluginProcessor.h"

/** The plug-in's window: the background picture with three rotary knobs over it, one per
    parameter. The knobs draw only their white dots and value boxes; everything else that
    is visible comes from the picture.
*/
class QuendrixVocalBitCrusherPluginAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    QuendrixVocalBitCrusherPluginAudioProcessorEditor (QuendrixVocalBitCrusherPluginAudioProcessor& processor,
                                                       juce::AudioProcessorValueTreeState& valueTreeState);
    ~QuendrixVocalBitCrusherPluginAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    juce::AudioProcessorValueTreeState& valueTreeState;

    juce::Slider bitDepthSlider;
    juce::Slider gainSlider;
    juce::Slider mixSlider;

    // Declared after the sliders, so that they are destroyed first and no attachment ever
    // refers to a knob that is gone.
    std::unique_ptr<SliderAttachment> bitDepthAttachment;
    std::unique_ptr<SliderAttachment> gainAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuendrixVocalBitCrusherPluginAudioProcessorEditor)
};
