#include "FactoryPresets.h"
#include "Lv2Host.h"

#include "common/AudioScenarios.h"
#include "common/FloatCompare.h"

#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <map>

using namespace audioscenarios;
using namespace lv2host;

/**
    The factory presets as LV2 hosts find and apply them through lilv: the bundle's
    pset:Presets of the plug-in, restored as lilv restores a preset (the plug-in's state,
    then the control ports' values through the host).
*/
namespace
{
using Values = std::map<std::string, float>;

Values valuesOf (const FactoryPreset& preset)
{
    return {{"bitDepthCrush", preset.bitDepth}, {"bitCrushGain", preset.volume}, {"bitCrushMix", preset.mix}};
}

/** Label and comment of each preset lilv relates to the plug-in, by URI. */
std::map<std::string, std::pair<std::string, std::string>> listedPresets()
{
    auto* world = World::shared().world();
    auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    auto* label = lilv_new_uri (world, LILV_NS_RDFS "label");
    auto* comment = lilv_new_uri (world, LILV_NS_RDFS "comment");
    auto* presets = lilv_plugin_get_related (World::shared().plugin(), presetClass);
    std::map<std::string, std::pair<std::string, std::string>> listed;

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);
        auto* labels = lilv_world_find_nodes (world, preset, label, nullptr);
        auto* comments = lilv_world_find_nodes (world, preset, comment, nullptr);
        listed[lilv_node_as_uri (preset)] = {
            labels != nullptr ? lilv_node_as_string (lilv_nodes_get_first (labels)) : "",
            comments != nullptr ? lilv_node_as_string (lilv_nodes_get_first (comments)) : ""};
        lilv_nodes_free (labels);
        lilv_nodes_free (comments);
    }

    lilv_nodes_free (presets);
    lilv_node_free (comment);
    lilv_node_free (label);
    lilv_node_free (presetClass);
    return listed;
}

/** The preset applied as lilv hosts apply one, with or without its control ports' values;
    false when lilv cannot load it. */
bool applyPreset (PluginInstance& plugin, const FactoryPreset& preset, bool withPortValues = true)
{
    auto& world = World::shared();
    auto* uri = lilv_new_uri (world.world(), (pluginUri + "/presets/" + preset.slug).c_str());
    lilv_world_load_resource (world.world(), uri);
    auto* state = lilv_state_new_from_world (world.world(), world.urids().mapFeature(), uri);
    lilv_node_free (uri);

    if (state == nullptr)
        return false;

    EXPECT_STREQ (preset.name, lilv_state_get_label (state));

    const auto setPortValue =
        [] (const char* symbol, void* userData, const void* value, std::uint32_t size, std::uint32_t)
    {
        if (size == sizeof (float))
            static_cast<PluginInstance*> (userData)->setControl (symbol, *static_cast<const float*> (value));
    };

    lilv_state_restore (state, plugin.lilvInstance(), withPortValues ? +setPortValue : nullptr, &plugin, 0,
                        nullptr);
    lilv_state_free (state);
    return true;
}
} // namespace

TEST (Lv2Presets, LilvListsEveryFactoryPresetWithItsDescription)
{
    std::map<std::string, std::pair<std::string, std::string>> expected;

    for (const auto& preset : FactoryPresets::all())
        expected[pluginUri + "/presets/" + preset.slug] = {preset.name, preset.description};

    EXPECT_EQ (expected, listedPresets());
}

TEST (Lv2Presets, ApplyingOneSetsItsPortsAndValuesAndSoundsAsTheReference)
{
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        PluginInstance plugin (48000.0);
        ASSERT_TRUE (plugin.isValid());
        ASSERT_TRUE (applyPreset (plugin, preset));

        plugin.runWithoutAudio();
        EXPECT_EQ (valuesOf (preset), heldValues (plugin));
        EXPECT_EQ (valuesOf (preset), plugin.controls());

        // The preset's state alone gives the values too, for hosts that restore only the state.
        PluginInstance stateOnly (48000.0);
        ASSERT_TRUE (applyPreset (stateOnly, preset, false));
        stateOnly.runWithoutAudio();
        EXPECT_EQ (valuesOf (preset), heldValues (stateOnly));

        // The preset's values ramp in from the defaults, as any change from the host does.
        ModelState model;
        model.prepare (48000.0);
        model.bitDepth = preset.bitDepth;
        model.gain = preset.volume;
        model.mix = preset.mix;
        model.stage.setTargets (model.bitDepth, model.gain, model.mix);
        SignalSource signal (2);

        for (int block = 0; block < 4; ++block)
        {
            const auto input = signal.next (700);
            ASSERT_TRUE (sameChannels (plugin.run (input), model.expectedOutput (input)))
                << "block " << block;
        }
    }
}
