#include "PluginProcessor.h"

#include "editor/PluginEditor.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

namespace
{
const juce::StringArray& allParameterIds()
{
    static const juce::StringArray ids { ParameterIds::bitDepth, ParameterIds::gain, ParameterIds::mix };
    return ids;
}

// JUCE 7.0.5's parser reads a character reference ("&#233;", "&#xE9;") that no ";" closes
// as best it can: past the end of the text when a hexadecimal one ends it, and elsewhere so
// that the text it reads is not the one its next save writes. A reference to a number beyond
// Unicode it keeps as a character its strings cannot hold: the next save writes another
// character or cuts the text there, so that a value read as 1 comes back as 10.
bool holdsUnreadableCharacterReference (std::string_view text)
{
    for (auto at = text.find ("&#"); at != std::string_view::npos; at = text.find ("&#", at + 2))
    {
        auto i = at + 2;
        const auto hexadecimal = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        const auto maxDigits = hexadecimal ? 8 : 12; // as many as JUCE's parser reads
        i += hexadecimal ? 1 : 0;
        juce::uint64 value = 0;

        for (int numDigits = 0; i < text.size() && numDigits < maxDigits; ++i, ++numDigits)
        {
            const auto digit = (unsigned char) text[i];

            if (hexadecimal ? std::isxdigit (digit) == 0 : std::isdigit (digit) == 0)
                break;

            const auto digitValue = std::isdigit (digit) != 0 ? digit - '0' : std::tolower (digit) - 'a' + 10;
            value = value * (hexadecimal ? 16 : 10) + (juce::uint64) digitValue;
        }

        if (i >= text.size() || text[i] != ';' || value > 0x10FFFF)
            return true;
    }

    return false;
}

bool holdsDocumentType (std::string_view text)
{
    constexpr std::string_view doctype = "<!doctype";

    for (auto at = text.find ("<!"); at != std::string_view::npos; at = text.find ("<!", at + 2))
        if (text.size() - at >= doctype.size()
            && std::equal (doctype.begin(), doctype.end(), text.begin() + (long) at,
                           [] (char a, char b) { return a == std::tolower ((unsigned char) b); }))
            return true;

    return false;
}

// Every element JUCE's parser opens starts with a '<' that no '/', '!' or '?' follows, so
// counting those bounds the nesting, whatever the text hides in quotes or comments.
bool holdsMoreElementsThan (std::string_view text, int limit)
{
    int count = 0;

    for (auto at = text.find ('<'); at != std::string_view::npos; at = text.find ('<', at + 1))
    {
        const auto next = at + 1 < text.size() ? text[at + 1] : '\0';

        if (next != '/' && next != '!' && next != '?' && ++count > limit)
            return true;
    }

    return false;
}

// Texts that JUCE 7.0.5 cannot read safely, which a blob may still carry:
// - bytes that are not valid UTF-8, overlong forms included: JUCE's string conversion then
//   writes past the end of the memory it allocated;
// - a processing instruction after the leading declaration, as in <R><?x?>t</R>: JUCE's
//   XML parser never returns from some of these. Its writer never produces one;
// - a character reference that no ";" closes, or one to no Unicode character. Its writer
//   only writes decimal references to real characters;
// - a document type: the parser expands the entities it declares without any limit, so two
//   that refer to each other recurse until the stack overflows. Its writer writes none;
// - an entity whose name starts with '<', as in "&<E>&#x41;": the parser reads its name as
//   elements, from a copy cut at the first ';', so a reference inside has lost its ';' and is
//   read past the end of the copy. Its writer escapes every '&' and '<';
// - more than 256 elements: the parser, the tree copies and the frees all recurse, so a deep
//   enough nesting overflows the stack of the host's thread. The plug-in's own trees hold
//   four elements.
// Such a blob is treated as unreadable. The text is found exactly as getXmlFromBinary finds it.
bool holdsUnreadableText (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlBlobMagic = 0x21324356;

    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlBlobMagic)
        return false;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return false;

    const auto* bytes = static_cast<const char*> (data) + 8;
    const auto numBytes = juce::jmin (sizeInBytes - 8, length);

    if (! juce::CharPointer_UTF8::isValidString (bytes, numBytes))
        return true;

    // JUCE copies UTF-8 byte for byte but sizes the copy from the decoded characters, so an
    // overlong or out-of-range sequence, which the check above lets through, would overrun it.
    for (juce::CharPointer_UTF8 p (bytes); p.getAddress() < bytes + numBytes && ! p.isEmpty();)
    {
        const auto* start = p.getAddress();
        const auto c = p.getAndAdvance();

        if (c > 0x10ffff || (size_t) (p.getAddress() - start) != juce::CharPointer_UTF8::getBytesRequiredFor (c))
            return true;
    }

    auto text = juce::String::fromUTF8 (bytes, numBytes).trimStart();

    if (text.startsWith ("<?xml"))
        text = text.fromFirstOccurrenceOf ("?>", false, false);

    if (text.contains ("<?"))
        return true;

    auto rawText = std::string_view (bytes, (size_t) numBytes);
    rawText = rawText.substr (0, rawText.find ('\0'));

    return holdsUnreadableCharacterReference (rawText) || holdsDocumentType (rawText)
           || rawText.find ("&<") != std::string_view::npos || holdsMoreElementsThan (rawText, 256);
}

// JUCE's parser keeps every copy of an attribute that an element repeats, which no
// well-formed text does; the value tree would then apply the first copy and save the last.
bool repeatsAProperty (const juce::ValueTree& tree)
{
    std::unordered_set<const void*> names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i).getCharPointer().getAddress()).second)
            return true;

    for (const auto& child : tree)
        if (repeatsAProperty (child))
            return true;

    return false;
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
    juce::ScopedNoDenormals noDenormals;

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
    if (data == nullptr || sizeInBytes <= 0 || holdsUnreadableText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (repeatsAProperty (tree))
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
