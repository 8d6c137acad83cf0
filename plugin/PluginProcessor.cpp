#include "PluginProcessor.h"

#include "dsp/kernels/FloatingPointMode.h"
#include "editor/PluginEditor.h"
#include "juce-fixes/StateTextGuard.h"

#include <optional>

namespace
{
const juce::StringArray& allParameterIds()
{
    static const juce::StringArray ids { ParameterIds::bitDepth, ParameterIds::gain, ParameterIds::mix };
    return ids;
}
} // namespace

QuendrixVocalBitCrusherPluginAudioProcessor::QuendrixVocalBitCrusherPluginAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    crusherStage.setTargetSources ({ valueTreeState.getRawParameterValue (ParameterIds::bitDepth),
                                     valueTreeState.getRawParameterValue (ParameterIds::gain),
                                     valueTreeState.getRawParameterValue (ParameterIds::mix) });

    for (const auto& id : allParameterIds())
        valueTreeState.addParameterListener (id, this);
}

QuendrixVocalBitCrusherPluginAudioProcessor::~QuendrixVocalBitCrusherPluginAudioProcessor()
{
    for (const auto& id : allParameterIds())
        valueTreeState.removeParameterListener (id, this);
}

const juce::String QuendrixVocalBitCrusherPluginAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

juce::AudioProcessorValueTreeState::ParameterLayout QuendrixVocalBitCrusherPluginAudioProcessor::createParameterLayout()
{
    const auto makeParameter = [] (const char* id, const char* name, float end, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id },
                                                            name,
                                                            juce::NormalisableRange<float> (0.0f, end, 0.01f, 1.0f),
                                                            defaultValue);
    };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.push_back (makeParameter (ParameterIds::bitDepth, "Bit Depth", 100.0f, 0.0f));
    parameters.push_back (makeParameter (ParameterIds::gain, "Volume", 24.0f, 0.0f));
    parameters.push_back (makeParameter (ParameterIds::mix, "Mix", 100.0f, 100.0f));

    return { parameters.begin(), parameters.end() };
}

void QuendrixVocalBitCrusherPluginAudioProcessor::updateSmootherTargets() noexcept
{
    // The stage reads the raw values itself on the audio thread, so nothing here touches
    // the smoothers and this may run on any thread, also while a block is processed.
    crusherStage.requestTargetUpdate();
}

void QuendrixVocalBitCrusherPluginAudioProcessor::parameterChanged (const juce::String&, float)
{
    updateSmootherTargets();
}

void QuendrixVocalBitCrusherPluginAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = (float) sampleRate;
    crusherStage.prepare (currentSampleRate);
    updateSmootherTargets();
}

void QuendrixVocalBitCrusherPluginAudioProcessor::releaseResources() {}

void QuendrixVocalBitCrusherPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Flush-to-zero and denormals-are-zero as with JUCE's ScopedNoDenormals, and also the
    // rounding mode and x87 precision the arithmetic is written for, whatever the host's
    // thread came with. The VST3 wrapper, the only caller of a processor it created, sets
    // that mode around its whole process() call already (juce-fixes), and reading the
    // mode again would cost as much as a short block's bookkeeping.
    std::optional<FloatingPointMode::ScopedProcessingMode> processingMode;

    if (wrapperType != wrapperType_VST3)
        processingMode.emplace();

    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    juce::dsp::AudioBlock<float> block (buffer);
    crusherStage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

double QuendrixVocalBitCrusherPluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuendrixVocalBitCrusherPluginAudioProcessor::acceptsMidi() const { return false; }
bool QuendrixVocalBitCrusherPluginAudioProcessor::producesMidi() const { return false; }
bool QuendrixVocalBitCrusherPluginAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QuendrixVocalBitCrusherPluginAudioProcessor::createEditor()
{
    return new QuendrixVocalBitCrusherPluginAudioProcessorEditor (*this, valueTreeState);
}

bool QuendrixVocalBitCrusherPluginAudioProcessor::hasEditor() const { return true; }

int QuendrixVocalBitCrusherPluginAudioProcessor::getNumPrograms() { return 1; }
int QuendrixVocalBitCrusherPluginAudioProcessor::getCurrentProgram() { return 0; }
void QuendrixVocalBitCrusherPluginAudioProcessor::setCurrentProgram (int) {}
const juce::String QuendrixVocalBitCrusherPluginAudioProcessor::getProgramName (int) { return {}; }
void QuendrixVocalBitCrusherPluginAudioProcessor::changeProgramName (int, const juce::String&) {}

void QuendrixVocalBitCrusherPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = valueTreeState.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuendrixVocalBitCrusherPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || StateTextGuard::holdsUnreadableText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (StateTextGuard::repeatsAProperty (tree))
        return;

    // JUCE's number reader takes "nan" for a number, and a NaN survives clamping: it would
    // reach the parameter and the audio. Like any other text that is no number, it reads as 0.
    for (auto child : tree)
    {
        const auto& value = child.getProperty ("value");

        if (allParameterIds().contains (child.getProperty ("id").toString())
            && value.isString() && std::isnan (value.toString().getFloatValue()))
            child.setProperty ("value", "0", nullptr);
    }

    valueTreeState.replaceState (tree);
}

bool QuendrixVocalBitCrusherPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return output == layouts.getMainInputChannelSet();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuendrixVocalBitCrusherPluginAudioProcessor();
}
