#include "FactoryPresets.h"

#include <algorithm>

namespace
{
// Preset names are ASCII (the build refuses others), so ASCII folding is enough.
bool sameIgnoringCase (const std::string& a, const std::string& b)
{
    const auto lower = [] (char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(),
                                               [&] (char x, char y) { return lower (x) == lower (y); });
}
} // namespace

namespace FactoryPresets
{
std::string fileName (const FactoryPreset& preset)
{
    return std::string (preset.name) + ".vstpreset";
}

const FactoryPreset* find (const std::string& nameOrFileName)
{
    const auto& presets = all();
    const auto found = std::find_if (presets.begin(), presets.end(),
                                     [&] (const FactoryPreset& preset)
                                     {
                                         return sameIgnoringCase (nameOrFileName, preset.name) ||
                                                sameIgnoringCase (nameOrFileName, fileName (preset));
                                     });
    return found != presets.end() ? &*found : nullptr;
}
} // namespace FactoryPresets
