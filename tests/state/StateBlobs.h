/*
 * Sets the three parameters of a processor, turns its state into bytes and back, and checks the
 * outcome. Values go in through setValues, save yields the blob, and load feeds it to the same or
 * another processor. Expected values pass through legalValue before an exact comparison. A
 * NotificationLog alive during a load collects what that load announces.
 */
#pragma once

#include "RejectedBlobs.h"

#include "common/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

struct Values
{
    /* Tests fill this by position, so { 25, 6, 100 } is bitDepth 25, gain 6, mix 100; reordering
       the fields would silently change those lists. */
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
    /* The trip to 0..1 and back repeats the parameter's own rounding, so callers can compare
       floats exactly, without a tolerance. */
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
        /* The processor holds plain pointers to this log, so both registrations must end here, and
           the processor must outlive the log. */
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

    /* Entries keep arrival order and repeats: gain restored as 3, then 9, leaves two entries in
       each list. */
    std::vector<std::string> stateListener, hostListener;
    int otherHostCalls = 0;

private:
    void parameterChanged (const juce::String& id, float newValue) override
    {
        /* Two decimals match the 0.01 grid, so 12.35 is logged as "=12.35". */
        stateListener.push_back ((id + "=" + juce::String (newValue, 2)).toStdString());
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        /* The callback brings only an index, so the ID is looked up; a parameter without one is
           logged as "?". */
        const auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
        hostListener.push_back (p != nullptr ? p->getParameterID().toStdString() : "?");
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++otherHostCalls; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++otherHostCalls; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++otherHostCalls; }

    /* An ID left out here would be missing from stateListener, while hostListener would still
       record it. */
    static constexpr const char* ids[] = { ParameterIds::bitDepth, ParameterIds::gain, ParameterIds::mix };

    Processor& processor;
};
