#pragma once

#include "common/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t xmlBlobMagic = 0x21324356;

/** What JUCE's XML writer puts in front of the root element. */
inline const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

inline Bytes save (Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

/** Restores the bytes the way a host hands them back: pointer and signed count. */
inline void load (Processor& processor, const Bytes& bytes)
{
    processor.setStateInformation (bytes.data(), (int) bytes.size());
}

inline void appendLittleEndian (Bytes& bytes, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back ((std::uint8_t) (word >> shift));
}

inline std::uint32_t readLittleEndian (const Bytes& bytes, size_t offset)
{
    std::uint32_t word = 0;

    for (size_t i = 0; i < 4; ++i)
        word |= (std::uint32_t) bytes[offset + i] << (8 * i);

    return word;
}

/** A blob framed by hand, so that the magic and the length field can lie about the text. */
inline Bytes frame (const std::string& text, std::uint32_t lengthField, std::uint32_t magic = xmlBlobMagic)
{
    Bytes bytes;
    appendLittleEndian (bytes, magic);
    appendLittleEndian (bytes, lengthField);
    bytes.insert (bytes.end(), text.begin(), text.end());
    bytes.push_back (0);
    return bytes;
}

inline Bytes frame (const std::string& text)
{
    return frame (text, (std::uint32_t) text.size());
}

/** The XML text of a well-framed blob: everything between the length field and the final zero. */
inline std::string textOf (const Bytes& blob)
{
    if (blob.size() < 9)
        return {};

    return std::string (blob.begin() + 8, blob.end() - 1);
}

struct Values
{
    float bitDepth, gain, mix;
};

inline void setValues (Processor& processor, Values values)
{
    setPlainValue (processor, ParameterIds::bitDepth, values.bitDepth);
    setPlainValue (processor, ParameterIds::gain, values.gain);
    setPlainValue (processor, ParameterIds::mix, values.mix);
}

/** The parameter's own representation of a value in its units, as a host setting it would get. */
inline float legalValue (Processor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.convertTo0to1 (value));
}

inline void expectValues (Processor& processor, Values expected)
{
    using namespace ParameterIds;
    EXPECT_EQ (plainValue (processor, bitDepth), legalValue (processor, bitDepth, expected.bitDepth));
    EXPECT_EQ (plainValue (processor, gain), legalValue (processor, gain, expected.gain));
    EXPECT_EQ (plainValue (processor, mix), legalValue (processor, mix, expected.mix));
}

/** Records every notification a restore sends: to value tree state listeners, as
    "id=value", and to the processor's listeners (the host's view), as the parameter's ID. */
class NotificationLog : private juce::AudioProcessorValueTreeState::Listener,
                        private juce::AudioProcessorListener
{
public:
    explicit NotificationLog (Processor& processorToWatch) : processor (processorToWatch)
    {
        for (const auto* id : ids)
            processor.getValueTreeState().addParameterListener (id, this);

        processor.addListener (this);
    }

    ~NotificationLog() override
    {
        processor.removeListener (this);

        for (const auto* id : ids)
            processor.getValueTreeState().removeParameterListener (id, this);
    }

    void clear()
    {
        stateListener.clear();
        hostListener.clear();
        otherHostCalls = 0;
    }

    bool isEmpty() const { return stateListener.empty() && hostListener.empty() && otherHostCalls == 0; }

    std::vector<std::string> stateListener, hostListener;
    int otherHostCalls = 0;

private:
    void parameterChanged (const juce::String& id, float newValue) override
    {
        stateListener.push_back ((id + "=" + juce::String (newValue, 2)).toStdString());
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        const auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
        hostListener.push_back (p != nullptr ? p->getParameterID().toStdString() : "?");
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++otherHostCalls; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++otherHostCalls; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++otherHostCalls; }

    static constexpr const char* ids[] = { ParameterIds::bitDepth, ParameterIds::gain, ParameterIds::mix };

    Processor& processor;
};
