#include "PluginHost.h"

#include "SystemModules.h"

namespace
{
RenderFailure pluginError (const juce::File& bundle, const juce::String& reason)
{
    return { ExitCode::plugin, bundle.getFullPathName() + ": " + reason };
}
} // namespace

PluginHost::PluginHost (const juce::File& requestedBundle)
    : bundle (requestedBundle)
{
    if (bundle == juce::File())
    {
        const auto candidates = getDefaultBundles();

        for (const auto& candidate : candidates)
        {
            if (candidate.isDirectory())
            {
                bundle = candidate;
                break;
            }
        }

        if (bundle == juce::File())
        {
            juce::StringArray places;

            for (const auto& candidate : candidates)
                places.add (candidate.getFullPathName());

            throw RenderFailure { ExitCode::plugin, "no Quendrix.vst3 in " + places.joinIntoString (", ")
                                                        + "; give one with --plugin PATH" };
        }
    }

    formats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;

    if (bundle.isDirectory())
        formats.getFormat (0)->findAllTypesForFile (types, SystemModules::getPathForJuce (bundle));

    if (types.isEmpty())
        throw pluginError (bundle, explainLoadFailure());

    description = *types.getFirst();
}

juce::String PluginHost::explainLoadFailure() const
{
    // JUCE reports only that nothing was found, so the common causes are told apart here.
    if (! bundle.exists())
        return "no such file or folder";

    if (! bundle.isDirectory() || ! bundle.hasFileExtension (".vst3"))
        return "not a VST3 bundle (a folder whose name ends in .vst3)";

    const auto binaryPath = SystemModules::getBinaryPathInBundle (bundle);
    const auto binary = bundle.getChildFile (binaryPath);

    if (! binary.existsAsFile())
        return "not a VST3 bundle for this machine: " + binaryPath + " is missing";

    if (const auto reason = SystemModules::tryLoading (binary, binaryPath); reason.isNotEmpty())
        return reason;

    return "the module offers no plug-in this host can load";
}

juce::String PluginHost::describe() const
{
    return description.name + " " + description.version + " by " + description.manufacturerName;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::createInstance (double sampleRate, int blockSize,
                                                                       int numChannels) const
{
    juce::String error;
    auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        throw pluginError (bundle, "could not create the plug-in: " + error);

    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono()
                                             : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! instance->setBusesLayout (layout))
        throw pluginError (bundle, "the plug-in refuses a " + channelSet.getDescription().toLowerCase()
                                       + " layout");

    // A file render is an offline bounce, as a DAW tells the plug-in when it exports.
    instance->setNonRealtime (true);
    return instance;
}

juce::Array<juce::File> PluginHost::getDefaultBundles()
{
    return SystemModules::getDefaultBundles();
}
