#include "FuzzTarget.h"
#include "PluginHost.h"
#include "PluginSettings.h"
#include "RenderOptions.h"

#include "common/TestSignals.h"

#include <cmath>
#include <cstdint>

/**
    libFuzzer over the renderer's --state reading: each input is a preset file, read by the
    renderer's own code into an instance of the built module hosted through JUCE, as
    quendrix-render does. Refusing the file is fine; whatever the file, the instance must
    then still process finite audio with finite parameters in range, and --save-state of it
    must read back with --state into a fresh instance that saves the same bytes again.
*/
namespace
{
using fuzzing::fail;

/** The settings for a --state file alone; false when the renderer refuses the file. */
bool readState (const juce::File& stateFile, const juce::File& bundle, juce::AudioPluginInstance& instance)
{
    RenderOptions options;
    options.stateFile = stateFile;

    try
    {
        PluginSettings settings (options, bundle, instance);
        return true;
    }
    catch (const RenderFailure&)
    {
        return false;
    }
}

struct Fixture
{
    Fixture()
    {
        for (auto* instance : { probe.get(), checker.get() })
            instance->prepareToPlay (48000.0, 64);

        // A known state off the defaults before every load.
        for (auto* parameter : probe->getParameters())
            parameter->setValue (0.3f);

        PluginSettings::saveState (*probe, startFile, true);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile folder;
    const juce::File bundle = juce::File (QUENDRIX_BUILT_MODULE_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    PluginHost host { bundle };
    std::unique_ptr<juce::AudioPluginInstance> probe = host.createInstance (48000.0, 64, 2),
                                               checker = host.createInstance (48000.0, 64, 2);
    const juce::File input = makeFolder().getChildFile ("input.vstpreset"),
                     startFile = folder.getFile().getChildFile ("start.vstpreset"),
                     savedFile = folder.getFile().getChildFile ("saved.vstpreset"),
                     savedAgainFile = folder.getFile().getChildFile ("saved-again.vstpreset");
    const std::vector<std::vector<float>> signal = testChannels (2, 64);

private:
    const juce::File& makeFolder()
    {
        folder.getFile().createDirectory();
        return folder.getFile();
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzing::makeFixture<Fixture>();
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& f = fuzzing::sharedFixture<Fixture>();
    auto& probe = *f.probe;

    if (! readState (f.startFile, f.bundle, probe))
        fail ("the start state is refused");

    f.input.replaceWithData (data, size);
    readState (f.input, f.bundle, probe);

    for (auto* parameter : probe.getParameters())
    {
        const auto value = parameter->getValue();

        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            fail ((parameter->getName (100) + " is not finite or not in 0 to 1").toStdString());
    }

    juce::AudioBuffer<float> buffer (2, 64);

    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom (channel, 0, f.signal[(size_t) channel].data(), 64);

    juce::MidiBuffer midi;
    probe.processBlock (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                fail ("the audio after the load is not finite");

    PluginSettings::saveState (probe, f.savedFile, true);

    if (! readState (f.startFile, f.bundle, *f.checker) || ! readState (f.savedFile, f.bundle, *f.checker))
        fail ("the renderer refuses the state it saved");

    for (int i = 0; i < probe.getParameters().size(); ++i)
    {
        const auto* parameter = probe.getParameters()[i];

        if (parameter->getValue() != f.checker->getParameters()[i]->getValue())
            fail (("the saved state restores another " + parameter->getName (100)).toStdString());
    }

    PluginSettings::saveState (*f.checker, f.savedAgainFile, true);

    juce::MemoryBlock saved, savedAgain;

    if (! f.savedFile.loadFileAsData (saved) || ! f.savedAgainFile.loadFileAsData (savedAgain) || saved != savedAgain)
        fail ("saving the restored state gives other bytes");

    return 0;
}
