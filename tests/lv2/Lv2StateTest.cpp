#include "Lv2Host.h"

#include "common/AudioScenarios.h"
#include "common/FloatCompare.h"
#include "state/RejectedBlobs.h"

#include <gtest/gtest.h>

using namespace audioscenarios;
using namespace lv2host;

namespace
{
using Values = std::map<std::string, float>;

const Values defaults { { "bitDepthCrush", 0.0f }, { "bitCrushGain", 0.0f }, { "bitCrushMix", 100.0f } };
const Values someValues { { "bitDepthCrush", 50.0f }, { "bitCrushGain", 6.0f }, { "bitCrushMix", 25.0f } };

void setAll (PluginInstance& plugin, const Values& values)
{
    for (const auto& [id, value] : values)
        plugin.setControl (id, value);
}

/** An instance that has run once with these values, as a host has it before it loads a project. */
struct UsedInstance
{
    explicit UsedInstance (const Values& values, double sampleRate = 48000.0) : plugin (sampleRate)
    {
        setAll (plugin, values);
        plugin.run (signal.next (256));
    }

    PluginInstance plugin;
    SignalSource signal { 2 };
};
} // namespace

//==============================================================================
TEST (Lv2State, SavesTheProcessorsBlobAsText)
{
    UsedInstance used (someValues);
    const auto state = used.plugin.saveState();

    ASSERT_EQ (1u, state.size());
    const auto& stored = state.at (stateKey);
    EXPECT_EQ (LV2_ATOM__String, stored.type);
    EXPECT_EQ ((std::uint32_t) (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE), stored.flags);

    // The bytes the processor saves in every format: its XML blob, nothing around it.
    const auto blob = processorBlob (state);
    ASSERT_GE (blob.size(), 9u);
    EXPECT_EQ (xmlBlobMagic, readLittleEndian (blob, 0));
    EXPECT_EQ (xmlDeclaration + parametersXml ("6.0", "25.0", "50.0"), textOf (blob));
}

TEST (Lv2State, RestoresIntoANewInstance)
{
    UsedInstance used (someValues);
    const auto state = used.plugin.saveState();

    for (const auto sampleRate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        PluginInstance restored (sampleRate);
        ASSERT_EQ (LV2_STATE_SUCCESS, restored.restoreState (state));

        // The restored values ramp in from the defaults, as any change from the host does.
        ModelState model;
        model.prepare (sampleRate);
        applyToModel ({ bitDepthHalf, gainQuarter, mixQuarter }, model);
        SignalSource signal (2);

        for (int block = 0; block < 4; ++block)
        {
            const auto input = signal.next (700);
            ASSERT_TRUE (sameChannels (restored.run (input), model.expectedOutput (input)));

        }

        EXPECT_EQ (processorBlob (state), processorBlob (restored.saveState()));
    }
}

TEST (Lv2State, RestoredValuesStandUntilTheHostGivesAPortANewValue)
{
    UsedInstance used (someValues);
    const auto state = used.plugin.saveState();

    // The host's ports stay as they were before the restore: the restored values stand.
    UsedInstance running (defaults);
    running.plugin.setControl ("bitCrushGain", 12.0f);
    running.plugin.runWithoutAudio();
    ASSERT_EQ (LV2_STATE_SUCCESS, running.plugin.restoreState (state));
    running.plugin.runWithoutAudio();
    EXPECT_EQ (someValues, heldValues (running.plugin));

    // A port the host sets afterwards wins, for that parameter alone.
    running.plugin.setControl ("bitCrushMix", 80.0f);
    running.plugin.runWithoutAudio();
    EXPECT_EQ ((Values { { "bitDepthCrush", 50.0f }, { "bitCrushGain", 6.0f }, { "bitCrushMix", 80.0f } }),
               heldValues (running.plugin));
}

TEST (Lv2State, RoundTripsThroughLilvsStateTextWithThePortValues)
{
    // What jalv, Ardour and other lilv hosts store in a session: the state as Turtle text,
    // with the control ports' values, which they set again right after the restore.
    UsedInstance used (someValues);
    auto& world = World::shared();
    auto* map = world.urids().mapFeature();
    auto* unmap = world.urids().unmapFeature();

    const auto portValue = [] (const char* symbol, void* userData, std::uint32_t* size, std::uint32_t* type) -> const void*
    {
        auto& plugin = *static_cast<PluginInstance*> (userData);
        const auto it = plugin.controls().find (symbol);

        if (it == plugin.controls().end())
            return nullptr;

        *size = sizeof (float);
        *type = plugin.urids().map (LV2_ATOM__Float);
        return &it->second;
    };

    auto* saved = lilv_state_new_from_instance (world.plugin(), used.plugin.lilvInstance(), map, nullptr,
                                                nullptr, nullptr, nullptr, portValue, &used.plugin, 0, nullptr);
    ASSERT_NE (nullptr, saved);
    auto* text = lilv_state_to_string (world.world(), map, unmap, saved, "urn:quendrix:test-state", nullptr);
    lilv_state_free (saved);
    ASSERT_NE (nullptr, text);

    auto* loaded = lilv_state_new_from_string (world.world(), map, text);
    lilv_free (text);
    ASSERT_NE (nullptr, loaded);

    const auto setPortValue = [] (const char* symbol, void* userData, const void* value, std::uint32_t size, std::uint32_t)
    {
        if (size == sizeof (float))
            static_cast<PluginInstance*> (userData)->setControl (symbol, *static_cast<const float*> (value));
    };

    PluginInstance restored (48000.0);
    lilv_state_restore (loaded, restored.lilvInstance(), setPortValue, &restored, 0, nullptr);
    lilv_state_free (loaded);

    restored.runWithoutAudio();
    EXPECT_EQ (someValues, heldValues (restored));
    EXPECT_EQ (someValues, restored.controls());
}

//==============================================================================
// A restore that brings nothing usable leaves the values, the saved state and the sound as
// they were.
void expectNothingChanged (const char* name, const StoredState& damaged)
{
    SCOPED_TRACE (name);
    UsedInstance used (someValues);
    auto& plugin = used.plugin;
    const auto before = plugin.saveState();

    plugin.restoreState (damaged);

    ModelState model;
    model.prepare (48000.0);
    applyToModel ({ bitDepthHalf, gainQuarter, mixQuarter }, model);
    model.expectedOutput (SignalSource (2).next (256));

    const auto input = used.signal.next (1200);
    EXPECT_TRUE (sameChannels (plugin.run (input), model.expectedOutput (input)));
    EXPECT_EQ (someValues, heldValues (plugin));
    EXPECT_EQ (processorBlob (before), processorBlob (plugin.saveState()));
}

TEST (Lv2State, UnusableProcessorBlobsChangeNothing)
{
    for (const auto& c : rejectedCases())
    {
        // A count or pointer of its own is a processor call's; LV2 state carries bytes only.
        if (c.nullPointer || (c.count.has_value() && *c.count != 0))
            continue;

        const auto bytes = c.count.has_value() ? Bytes() : c.bytes;
        expectNothingChanged (c.name, { { stateKey, stringValue (juceBase64 (bytes)) } });
    }
}

TEST (Lv2State, DamagedStateTextChangesNothing)
{
    const auto good = juceBase64 (frame (xmlDeclaration + parametersXml ("3.0", "40.0", "70.0")));
    const auto dot = good.find ('.');
    const auto count = std::stoi (good.substr (0, dot));
    const auto withCount = [&] (const std::string& newCount) { return newCount + good.substr (dot); };

    auto foreignCharacter = good;
    foreignCharacter[dot + 5] = '/';

    auto wrongType = stringValue (good);
    wrongType.type = LV2_ATOM__Int;

    const std::pair<const char*, StoredState> cases[] = {
        { "NegativeCount", { { stateKey, stringValue (withCount ("-1")) } } },
        { "CountOfTheLargestInt", { { stateKey, stringValue (withCount ("2147483647")) } } },
        { "CountBeyondAnyInt", { { stateKey, stringValue (withCount ("99999999999")) } } },
        { "CountOneTooLarge", { { stateKey, stringValue (withCount (std::to_string (count + 1))) } } },
        { "CountOneTooSmall", { { stateKey, stringValue (withCount (std::to_string (count - 1))) } } },
        { "CountWithASign", { { stateKey, stringValue (withCount ("+" + std::to_string (count))) } } },
        { "NoCount", { { stateKey, stringValue (good.substr (dot)) } } },
        { "NoDot", { { stateKey, stringValue (good.substr (0, dot)) } } },
        { "CharacterOutsideTheAlphabet", { { stateKey, stringValue (foreignCharacter) } } },
        { "TextCutShort", { { stateKey, stringValue (good.substr (0, good.size() - 3)) } } },
        { "EmptyText", { { stateKey, stringValue ("") } } },
        { "NoBytesAtAll", { { stateKey, { {}, LV2_ATOM__String, 0 } } } },
        { "WrongType", { { stateKey, wrongType } } },
        { "OtherKey", { { pluginUri + ":Other", stringValue (good) } } },
        { "NoState", {} },
    };

    for (const auto& [name, state] : cases)
        expectNothingChanged (name, state);
}
