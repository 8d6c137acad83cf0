#include "PresetFileReader.h"

#include <cstring>

namespace vst3host
{
namespace
{
std::uint64_t readLittleEndian (const std::vector<char>& bytes, size_t offset, int numBytes)
{
    std::uint64_t value = 0;

    for (int i = numBytes - 1; i >= 0; --i)
        value = (value << 8) | (unsigned char)bytes[offset + (size_t)i];

    return value;
}

bool accepted (tresult result)
{
    return result == kResultOk || result == kNotImplemented;
}
} // namespace

const PresetFileContents::Chunk* PresetFileContents::find (const std::string& id) const
{
    for (const auto& chunk : chunks)
        if (chunk.id == id)
            return &chunk;

    return nullptr;
}

std::optional<PresetFileContents> readPresetFile (const std::vector<char>& bytes, std::string& error)
{
    constexpr size_t headerSize = 4 + 4 + 32 + 8, listHeaderSize = 4 + 4, entrySize = 4 + 8 + 8;

    if (bytes.size() < headerSize || std::memcmp (bytes.data(), "VST3", 4) != 0)
    {
        error = "no VST3 preset header";
        return std::nullopt;
    }

    PresetFileContents contents;
    contents.version = (int32)readLittleEndian (bytes, 4, 4);
    contents.classId.assign (bytes.data() + 8, 32);
    const auto listOffset = readLittleEndian (bytes, 40, 8);

    if (listOffset < headerSize || listOffset > bytes.size() - listHeaderSize ||
        std::memcmp (bytes.data() + listOffset, "List", 4) != 0)
    {
        error = "no chunk list at offset " + std::to_string (listOffset);
        return std::nullopt;
    }

    const auto count = readLittleEndian (bytes, (size_t)listOffset + 4, 4);

    if (count > (bytes.size() - listOffset - listHeaderSize) / entrySize)
    {
        error = "the chunk list runs past the end of the file";
        return std::nullopt;
    }

    for (size_t i = 0; i < count; ++i)
    {
        const auto entry = (size_t)listOffset + listHeaderSize + i * entrySize;
        PresetFileContents::Chunk chunk;
        chunk.id.assign (bytes.data() + entry, 4);
        const auto offset = readLittleEndian (bytes, entry + 4, 8);
        const auto size = readLittleEndian (bytes, entry + 12, 8);

        if (offset > bytes.size() || size > bytes.size() - offset)
        {
            error = "the chunk \"" + chunk.id + "\" lies outside the file";
            return std::nullopt;
        }

        chunk.offset = (int64)offset;
        chunk.data.assign (bytes.begin() + (std::ptrdiff_t)offset,
                           bytes.begin() + (std::ptrdiff_t) (offset + size));
        contents.chunks.push_back (std::move (chunk));
    }

    return contents;
}

tresult loadPreset (PluginInstance& instance, const PresetFileContents& preset)
{
    const auto* component = preset.find ("Comp");

    if (component == nullptr)
        return kResultFalse;

    const auto streamOf = [] (const std::vector<char>& data) { return owned (new MemoryStream (data)); };

    if (const auto result = instance.component()->setState (streamOf (component->data)); !accepted (result))
        return result;

    if (instance.controller() == nullptr)
        return kResultOk;

    if (const auto result = instance.controller()->setComponentState (streamOf (component->data));
        !accepted (result))
        return result;

    if (const auto* controller = preset.find ("Cont"))
        if (const auto result = instance.controller()->setState (streamOf (controller->data));
            !accepted (result))
            return result;

    return kResultOk;
}
} // namespace vst3host
