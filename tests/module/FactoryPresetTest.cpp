#include "FactoryPresets.h"
#include "PresetFileReader.h"
#include "StreamAssertions.h"

#include "common/FloatCompare.h"
#include "common/ReferenceStage.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace statestream;

/**
    The factory presets' .vstpreset files as the build wrote them, read as a host reads a
    preset file and loaded into the module through its component and controller.
*/
namespace
{
/** The folder of the files under test: $QUENDRIX_FACTORY_PRESET_DIR if set (an installed
    copy), else the one this build wrote. */
std::filesystem::path presetFolder()
{
    const auto* fromEnvironment = std::getenv ("QUENDRIX_FACTORY_PRESET_DIR");
    return fromEnvironment != nullptr && *fromEnvironment != 0 ? fromEnvironment
                                                               : QUENDRIX_FACTORY_PRESET_DIR;
}

const std::filesystem::path folder = presetFolder();

Bytes fileBytes (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
}

vst3host::PresetFileContents contentsOf (const FactoryPreset& preset)
{
    std::string error;
    const auto contents =
        vst3host::readPresetFile (fileBytes (folder / FactoryPresets::fileName (preset)), error);
    EXPECT_TRUE (contents.has_value()) << error;
    return contents.value_or (vst3host::PresetFileContents{});
}

std::string valueText (PluginInstance& plugin, Vst::ParamID id)
{
    Vst::String128 text{};
    plugin.controller()->getParamStringByValue (id, plugin.controller()->getParamNormalized (id), text);
    return vst3host::toAscii (text);
}

std::string twoDecimals (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.2f", (double)value);
    return text;
}
} // namespace

TEST (FactoryPresetFiles, OnePerPresetAndNothingElse)
{
    std::set<std::string> expected, found;

    for (const auto& preset : FactoryPresets::all())
        expected.insert (FactoryPresets::fileName (preset));

    for (const auto& entry : std::filesystem::directory_iterator (folder))
        found.insert (entry.path().filename().string());

    EXPECT_EQ (expected, found);
    EXPECT_GE (expected.size(), 8u);
}

TEST (FactoryPresetFiles, HoldTheHeaderChunksAndMetadataHostsRead)
{
    char classId[33];
    std::snprintf (classId, sizeof (classId), "%08X%08X%08X%08X", QuendrixIds::classWord1,
                   QuendrixIds::componentWord2, QuendrixIds::manufacturerCode, QuendrixIds::pluginCode);

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        const auto contents = contentsOf (preset);

        EXPECT_EQ (1, contents.version);
        EXPECT_EQ (std::string (classId), contents.classId);
        ASSERT_EQ (3u, contents.chunks.size());
        EXPECT_EQ ("Comp", contents.chunks[0].id);
        EXPECT_EQ ("Cont", contents.chunks[1].id);
        EXPECT_EQ ("Info", contents.chunks[2].id);

        // The chunks follow the header and each other without gaps, as the SDK writes them.
        EXPECT_EQ (48, contents.chunks[0].offset);
        EXPECT_EQ (contents.chunks[0].offset + (int64)contents.chunks[0].data.size(),
                   contents.chunks[1].offset);
        EXPECT_EQ (contents.chunks[1].offset + (int64)contents.chunks[1].data.size(),
                   contents.chunks[2].offset);

        // JUCE's controller keeps no state of its own.
        EXPECT_TRUE (contents.chunks[1].data.empty());

        const std::string info (contents.chunks[2].data.begin(), contents.chunks[2].data.end());
        EXPECT_EQ (0u, info.find ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n"));
        for (const auto& [id, value] : {std::pair<std::string, std::string>{"MediaType", "VstPreset"},
                                        {"PlugInName", "Quendrix Bitcrusher"},
                                        {"PlugInCategory", "Fx"},
                                        {"Name", preset.name},
                                        {"MediaComment", preset.description}})
            EXPECT_NE (std::string::npos,
                       info.find ("<Attr id=\"" + id + "\" value=\"" + value + "\" type=\"string\""))
                << id << " in\n"
                << info;
    }
}

TEST (FactoryPresetFiles, LoadTheirValuesWithTheBypassOff)
{
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        const auto contents = contentsOf (preset);

        // An instance in use, none of its values a preset's, and bypassed.
        PluginInstance plugin;
        ASSERT_NE (nullptr, plugin.controller());
        setNormalised (plugin, {{QuendrixIds::bitDepth, 0.1234},
                                {QuendrixIds::gain, 0.9876},
                                {QuendrixIds::mix, 0.4321},
                                {QuendrixIds::bypass, 1.0}});

        ASSERT_EQ (kResultOk, vst3host::loadPreset (plugin, contents));

        EXPECT_EQ (twoDecimals (preset.bitDepth), valueText (plugin, QuendrixIds::bitDepth));
        EXPECT_EQ (twoDecimals (preset.volume), valueText (plugin, QuendrixIds::gain));
        EXPECT_EQ (twoDecimals (preset.mix), valueText (plugin, QuendrixIds::mix));
        EXPECT_EQ (0.0, plugin.controller()->getParamNormalized (QuendrixIds::bypass));

        // The module saves again exactly what the file gave it: the whole state was taken.
        EXPECT_TRUE (sameBytes (plugin.getState(), contents.find ("Comp")->data));
    }
}

TEST (FactoryPresetFiles, SoundAsTheReferenceAtTheirValues)
{
    const int blockSize = 512, numBlocks = 4;
    const auto signal = testChannels (2, blockSize * numBlocks);

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        PluginInstance plugin;
        ASSERT_EQ (kResultOk, vst3host::loadPreset (plugin, contentsOf (preset)));
        ASSERT_EQ (kResultOk, plugin.startProcessing (48000.0, blockSize));

        // Values loaded before the first activation are in place at once; the activation
        // then announces them to the stage again.
        ReferenceStage reference;
        reference.setTargets (preset.bitDepth, preset.volume, preset.mix);
        reference.prepare (48000.0f);
        reference.setTargets (preset.bitDepth, preset.volume, preset.mix);

        for (int start = 0; start < blockSize * numBlocks; start += blockSize)
        {
            Channels input;

            for (const auto& channel : signal)
                input.emplace_back (channel.begin() + start, channel.begin() + start + blockSize);

            auto expected = input;
            float* pointers[] = {expected[0].data(), expected[1].data()};
            reference.process (pointers, 2, blockSize);

            Channels output;
            ASSERT_EQ (kResultTrue, plugin.process (input, output));
            ASSERT_TRUE (sameChannels (output, expected)) << "block at " << start;
        }
    }
}

TEST (FactoryPresetTable, FindsAPresetByNameOrFileNameInAnyCase)
{
    const auto& presets = FactoryPresets::all();
    ASSERT_FALSE (presets.empty());
    const auto* first = &presets.front();
    const std::string name = first->name;

    std::string upper = name, lower = name;
    std::transform (name.begin(), name.end(), upper.begin(),
                    [] (unsigned char c) { return (char)std::toupper (c); });
    std::transform (name.begin(), name.end(), lower.begin(),
                    [] (unsigned char c) { return (char)std::tolower (c); });

    for (const auto& text : {name, upper, lower, name + ".vstpreset", upper + ".VSTPRESET"})
        EXPECT_EQ (first, FactoryPresets::find (text)) << text;

    for (const auto& text : {std::string(), name + " ", name.substr (0, name.size() - 1), name + ".vst3",
                             std::string (".vstpreset")})
        EXPECT_EQ (nullptr, FactoryPresets::find (text)) << '"' << text << '"';
}
