#pragma once

#include "Vst3Host.h"

#include <optional>
#include <string>
#include <vector>

namespace vst3host
{
/** A .vstpreset file taken apart as a host reads it: the header, then the chunk list at the
    offset the header gives, then each listed chunk's bytes. */
struct PresetFileContents
{
    int32 version = 0;
    std::string classId; // the audio module's class ID as 32 hexadecimal characters

    struct Chunk
    {
        std::string id;
        int64 offset = 0;
        std::vector<char> data;
    };

    std::vector<Chunk> chunks; // in the list's order

    /** The listed chunk with this ID, or null. */
    const Chunk* find (const std::string& id) const;
};

/** The file's contents; nothing, with the reason in `error`, when it is no preset file or
    its list or a chunk lies outside the file. */
std::optional<PresetFileContents> readPresetFile (const std::vector<char>& bytes, std::string& error);

/** Loads a preset into an instance as hosts do: the "Comp" chunk into the component's
    setState and the controller's setComponentState, then the "Cont" chunk, if there is one,
    into the controller's setState. Returns the first result that is neither kResultOk nor
    kNotImplemented (which the SDK's own preset loader accepts too), else kResultOk. */
tresult loadPreset (PluginInstance& instance, const PresetFileContents& preset);
} // namespace vst3host
