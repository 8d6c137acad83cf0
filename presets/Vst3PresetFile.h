#pragma once

#include <cstdint>
#include <string>
#include <vector>

/**
    The VST3 preset file format, as the SDK documents it: the header ("VST3", format
    version 1, the audio module's class ID as 32 hexadecimal characters, the offset of the
    chunk list), the chunks' data, and the chunk list at the end, each entry a four-character
    ID with the chunk's offset and size as 64-bit little-endian integers.
*/
class Vst3PresetFile
{
public:
    /** The file with the component state ("Comp"), the controller state ("Cont") and the
        metadata ("Info") in that order. */
    static std::vector<char> write (const std::string& classIdText, const std::vector<char>& componentState,
                                    const std::vector<char>& controllerState, const std::string& metaInfo);

    /** The "Info" chunk's XML: the attributes hosts show in their preset browsers. */
    static std::string metaInfo (const std::string& pluginName, const std::string& pluginCategory,
                                 const std::string& presetName, const std::string& comment);
};
