#pragma once

#include <juce_core/juce_core.h>

/** Where VST3 modules are on this system and how they load, one implementation per platform. */
class SystemModules
{
public:
    /** The module's binary within a bundle, for this machine: Contents/x86_64-linux/Name.so,
        Contents/x86_64-win/Name.vst3. */
    static juce::String getBinaryPathInBundle (const juce::File& bundle);

    /** What JUCE's VST3 hosting takes for the bundle: the bundle itself on Linux, the binary
        within it on Windows. */
    static juce::String getPathForJuce (const juce::File& bundle);

    /** Empty if the binary loads and exports GetPluginFactory, else why not; the binary is
        named by its path in the bundle. */
    static juce::String tryLoading (const juce::File& binary, const juce::String& binaryPath);

    /** Where the installed module is looked for, in order, every one an absolute path. */
    static juce::Array<juce::File> getDefaultBundles();
};
