#include "WindowsText.h"

#include "SystemModules.h"

#include <shlobj.h>

using namespace WindowsText;

juce::String SystemModules::getBinaryPathInBundle (const juce::File& bundle)
{
    return "Contents\\x86_64-win\\" + bundle.getFileNameWithoutExtension() + ".vst3";
}

juce::String SystemModules::getPathForJuce (const juce::File& bundle)
{
    return bundle.getChildFile (getBinaryPathInBundle (bundle)).getFullPathName();
}

juce::String SystemModules::tryLoading (const juce::File& binary, const juce::String& binaryPath)
{
    // The module's own folder is searched for what it imports, never the current one.
    auto* module = LoadLibraryExW (toSystemPath (binary).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);

    if (module == nullptr)
        return "cannot load " + binaryPath + ": " + describeSystemError (GetLastError());

    const auto exportsFactory = GetProcAddress (module, "GetPluginFactory") != nullptr;
    FreeLibrary (module);

    if (! exportsFactory)
        return "not a VST3 module: " + binaryPath + " exports no GetPluginFactory";

    return {};
}

juce::Array<juce::File> SystemModules::getDefaultBundles()
{
    // %CommonProgramFiles% as the system knows it (the 64-bit one for this 64-bit program),
    // not as an environment variable says; always an absolute path.
    wchar_t common[MAX_PATH] {};

    if (SHGetFolderPathW (nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, common) != S_OK)
        return {};

    const juce::File folder { juce::String (common) };
    return { folder.getChildFile ("VST3").getChildFile ("Quendrix.vst3") };
}
