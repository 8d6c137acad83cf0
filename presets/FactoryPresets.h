#pragma once

#include <string>
#include <vector>

/** One factory preset: the values of the three parameters in their own units, with the name
    hosts list it by and a one-line description. */
struct FactoryPreset
{
    const char* name;
    float bitDepth; // percent
    float volume;   // decibels
    float mix;      // percent
    const char* description;
    const char* slug; // the name in lower case, words joined by hyphens: the LV2 preset's URI ends in it
};

/**
    The factory presets, in the order presets/FactoryPresets.json lists them; the build
    generates the table from that file and writes every format's preset files from it.
    Plain C++, so that the preset writers, the tests and the renderer can all link it.
*/
namespace FactoryPresets
{
const std::vector<FactoryPreset>& all();

/** The preset's file name: its name with ".vstpreset". */
std::string fileName (const FactoryPreset& preset);

/** The preset with this name or file name, in any letter case; null when there is none. */
const FactoryPreset* find (const std::string& nameOrFileName);
} // namespace FactoryPresets
