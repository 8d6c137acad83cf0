#include "PluginHost.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
RenderFailure pluginError (const juce::File& bundle, const juce::String& reason)
{
    return { ExitCode::plugin, bundle.getFullPathName() + ": " + reason };
}

/** Where VST3 keeps a bundle's binary on this machine: Contents/x86_64-linux/Name.so. */
juce::String binaryPathInBundle (const juce::File& bundle)
{
    utsname names {};
    const juce::String machine = uname (&names) == 0 ? names.machine : "x86_64";
    return "Contents/" + machine + "-linux/" + bundle.getFileNameWithoutExtension() + ".so";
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
        formats.getFormat (0)->findAllTypesForFile (types, bundle.getFullPathName());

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

    const auto binaryPath = binaryPathInBundle (bundle);
    const auto binary = bundle.getChildFile (binaryPath);

    if (! binary.existsAsFile())
        return "not a VST3 bundle for this machine: " + binaryPath + " is missing";

    auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const auto* reason = dlerror();
        return "cannot load " + binaryPath + ": "
               + (reason != nullptr ? juce::String (reason) : juce::String ("no reason given"));
    }

    const auto exportsFactory = dlsym (handle, "GetPluginFactory") != nullptr;
    dlclose (handle);

    if (! exportsFactory)
        return "not a VST3 module: " + binaryPath + " exports no GetPluginFactory";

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

namespace
{
/** True when the running program is the renderer binary of the build tree it was built in. */
bool isRunFromItsBuildTree()
{
    // Decided from the running program itself: an installed or copied renderer is another
    // file, and must never load a module from a folder that happens to carry the build
    // tree's name on this machine (another user may be able to create it).
    char running[PATH_MAX] {}, built[PATH_MAX] {};
    const auto length = readlink ("/proc/self/exe", running, sizeof (running) - 1);

    if (length <= 0 || realpath (QUENDRIX_BUILT_RENDERER_BINARY, built) == nullptr)
        return false;

    running[length] = '\0';
    return std::strcmp (running, built) == 0;
}
} // namespace

juce::Array<juce::File> PluginHost::getDefaultBundles()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::Array<juce::File> bundles { home.getChildFile (".vst3/Quendrix.vst3"),
                                      juce::File ("/usr/lib/vst3/Quendrix.vst3") };

    // The build tree's binary sits in Quendrix.vst3/Contents/<machine>-linux/.
    if (isRunFromItsBuildTree())
        bundles.add (juce::File (QUENDRIX_BUILT_MODULE_BINARY).getParentDirectory().getParentDirectory().getParentDirectory());

    return bundles;
}
