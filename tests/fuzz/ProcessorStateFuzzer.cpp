#include "FuzzTarget.h"

#include "common/ProcessorHarness.h"
#include "common/TestSignals.h"

#include <cmath>
#include <cstdint>

/**
    libFuzzer over the processor's setStateInformation in process: each input is a blob as a
    host hands it back. After the load the processor must still process finite audio, every
    parameter must be finite and in its range, and its save must parse and load into another
    processor that saves the same bytes again.
*/
namespace
{
using fuzzing::fail;

struct Fixture
{
    Fixture()
    {
        for (auto* processor : { &target, &checker })
        {
            processor->setPlayConfigDetails (2, 2, 48000.0, 64);
            processor->prepareToPlay (48000.0, 64);
        }

        // A known state off the defaults before every load.
        setPlainValue (target, ParameterIds::bitDepth, 37.0f);
        setPlainValue (target, ParameterIds::gain, 5.0f);
        setPlainValue (target, ParameterIds::mix, 60.0f);
        target.getStateInformation (startState);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    Processor target, checker;
    juce::MemoryBlock startState;
    const Channels input = testChannels (2, 64);
};

bool sameValues (Processor& a, Processor& b)
{
    for (const auto* id : { ParameterIds::bitDepth, ParameterIds::gain, ParameterIds::mix })
        if (plainValue (a, id) != plainValue (b, id) || parameter (a, id).getValue() != parameter (b, id).getValue())
            return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzing::makeFixture<Fixture>();
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& f = fuzzing::sharedFixture<Fixture>();
    auto& target = f.target;
    target.setStateInformation (f.startState.getData(), (int) f.startState.getSize());
    target.setStateInformation (data, (int) size);

    for (const auto* id : { ParameterIds::bitDepth, ParameterIds::gain, ParameterIds::mix })
    {
        auto& p = parameter (target, id);
        const auto normalised = p.getValue();
        const auto plain = plainValue (target, id);
        const auto& range = p.getNormalisableRange();

        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail ("a parameter's normalised value is not finite or not in 0 to 1");

        if (! std::isfinite (plain) || plain < range.start || plain > range.end)
            fail ("a parameter's value is not finite or outside its range");
    }

    for (const auto& channel : processChannels (target, f.input))
        for (const auto sample : channel)
            if (! std::isfinite (sample))
                fail ("the audio after the load is not finite");

    juce::MemoryBlock saved;
    target.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

    if (xml == nullptr || ! xml->hasTagName ("PARAMETERS"))
        fail ("the save after the load does not parse");

    auto& checker = f.checker;
    checker.setStateInformation (f.startState.getData(), (int) f.startState.getSize());
    checker.setStateInformation (saved.getData(), (int) saved.getSize());

    if (! sameValues (target, checker))
        fail ("the save restores other values");

    juce::MemoryBlock savedAgain;
    checker.getStateInformation (savedAgain);

    if (savedAgain != saved)
        fail ("saving the restored save gives other bytes");

    return 0;
}
