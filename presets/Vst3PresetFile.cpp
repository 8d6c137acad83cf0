#include "Vst3PresetFile.h"

namespace
{
void appendLittleEndian (std::vector<char>& bytes, std::uint64_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes.push_back ((char)(unsigned char)(value >> (8 * i)));
}

void append (std::vector<char>& bytes, const std::string& text)
{
    bytes.insert (bytes.end(), text.begin(), text.end());
}

std::string escaped (const std::string& text)
{
    std::string result;

    for (const auto c : text)
    {
        switch (c)
        {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            default:
                result += c;
                break;
        }
    }

    return result;
}

std::string attribute (const std::string& id, const std::string& value, bool writeProtected)
{
    return "\t<Attr id=\"" + id + "\" value=\"" + escaped (value) + "\" type=\"string\"" +
           (writeProtected ? " flags=\"writeProtected\"" : "") + "/>\n";
}
} // namespace

std::vector<char> Vst3PresetFile::write (const std::string& classIdText,
                                         const std::vector<char>& componentState,
                                         const std::vector<char>& controllerState,
                                         const std::string& metaInfo)
{
    constexpr std::uint64_t headerSize = 4 + 4 + 32 + 8;

    struct Chunk
    {
        const char* id;
        std::vector<char> data;
    };

    const Chunk chunks[] = {{"Comp", componentState},
                            {"Cont", controllerState},
                            {"Info", std::vector<char> (metaInfo.begin(), metaInfo.end())}};

    std::uint64_t listOffset = headerSize;

    for (const auto& chunk : chunks)
        listOffset += chunk.data.size();

    std::vector<char> bytes;
    append (bytes, "VST3");
    appendLittleEndian (bytes, 1, 4);
    append (bytes, classIdText);
    appendLittleEndian (bytes, listOffset, 8);

    for (const auto& chunk : chunks)
        bytes.insert (bytes.end(), chunk.data.begin(), chunk.data.end());

    append (bytes, "List");
    appendLittleEndian (bytes, sizeof (chunks) / sizeof (chunks[0]), 4);

    auto offset = headerSize;

    for (const auto& chunk : chunks)
    {
        append (bytes, chunk.id);
        appendLittleEndian (bytes, offset, 8);
        appendLittleEndian (bytes, chunk.data.size(), 8);
        offset += chunk.data.size();
    }

    return bytes;
}

std::string Vst3PresetFile::metaInfo (const std::string& pluginName, const std::string& pluginCategory,
                                      const std::string& presetName, const std::string& comment)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n" +
           attribute ("MediaType", "VstPreset", true) + attribute ("PlugInName", pluginName, true) +
           attribute ("PlugInCategory", pluginCategory, true) + attribute ("Name", presetName, false) +
           attribute ("MediaComment", comment, false) + "</MetaInfo>\n";
}
