#include "PluginEditor.h"

#include <BinaryData.h>

QuendrixVocalBitCrusherPluginAudioProcessorEditor::QuendrixVocalBitCrusherPluginAudioProcessorEditor (
    QuendrixVocalBitCrusherPluginAudioProcessor& processor, juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (processor), valueTreeState (state)
{
    const auto setUpKnob = [this] (juce::Slider& knob, const char* parameterId, const char* suffix,
                                   std::unique_ptr<SliderAttachment>& attachment)
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxAbove, false, knob.getTextBoxWidth(),
                              knob.getTextBoxHeight());
        knob.setTextValueSuffix (suffix);
        addAndMakeVisible (knob);

        // The attachment gives the knob the parameter's range, text and default, and sets
        // it to the parameter's current value.
        attachment = std::make_unique<SliderAttachment> (valueTreeState, parameterId, knob);
    };

    setUpKnob (bitDepthSlider, ParameterIds::bitDepth, " %", bitDepthAttachment);
    setUpKnob (gainSlider, ParameterIds::gain, " dB", gainAttachment);
    setUpKnob (mixSlider, ParameterIds::mix, " %", mixAttachment);

    // The editor has neither a look-and-feel of its own nor a parent yet, so this is the
    // module's default one: with its arcs transparent, a rotary knob draws only its thumb.
    auto& lookAndFeel = getLookAndFeel();
    lookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffff));
    lookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x00ffffff));
    lookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0x00ffffff));

    setSize (800, 500);
}

QuendrixVocalBitCrusherPluginAudioProcessorEditor::~QuendrixVocalBitCrusherPluginAudioProcessorEditor() =
    default;

void QuendrixVocalBitCrusherPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The image cache keeps one decoded copy for every editor of the module, keyed by the
    // embedded bytes' address; the picture is twice the window's size.
    const auto background = juce::ImageCache::getFromMemory (BinaryData::Quendrix_Background_png,
                                                             BinaryData::Quendrix_Background_pngSize);

    g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
}

void QuendrixVocalBitCrusherPluginAudioProcessorEditor::resized()
{
    bitDepthSlider.setBounds (45, 120, 210, 210);
    gainSlider.setBounds (543, 176, 96, 96);
    mixSlider.setBounds (658, 176, 96, 96);
}
