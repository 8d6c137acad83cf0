#include "SystemModules.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

juce::String SystemModules::getBinaryPathInBundle (const juce::File& bundle)
{
    utsname names {};
    const juce::String machine = uname (&names) == 0 ? names.machine : "x86_64";
    return "Contents/" + machine + "-linux/" + bundle.getFileNameWithoutExtension() + ".so";
}

juce::String SystemModules::getPathForJuce (const juce::File& bundle)
{
    return bundle.getFullPathName();
}

juce::String SystemModules::tryLoading (const juce::File& binary, const juce::String& binaryPath)
{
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

    return {};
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

juce::Array<juce::File> SystemModules::getDefaultBundles()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::Array<juce::File> bundles { home.getChildFile (".vst3/Quendrix.vst3"),
                                      juce::File ("/usr/lib/vst3/Quendrix.vst3") };

    // The build tree's binary sits in Quendrix.vst3/Contents/<machine>-linux/.
    if (isRunFromItsBuildTree())
        bundles.add (juce::File (QUENDRIX_BUILT_MODULE_BINARY).getParentDirectory().getParentDirectory().getParentDirectory());

    return bundles;
}
