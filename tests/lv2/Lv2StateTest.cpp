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

std::vector<Message> setAll (const Values& values)
{
    std::vector<Message> messages;

    for (const auto& [id, value] : values)
        messages.push_back (setMessage (id, value));

    return messages;
}

/** What the host learns from one run: a patch:Set for each parameter, once, and no more. */
testing::AssertionResult reportsEvery (const PluginInstance& plugin, const Values& expected)
{
    const auto reported = plugin.lastReportedValues();

    if (plugin.lastReports().size() != expected.size() || reported != expected)
    {
        auto failure = testing::AssertionFailure() << "the run reported";

        for (const auto& report : plugin.lastReports())
            failure << " " << report.property << "=" << report.value;

        return failure;
    }

    return testing::AssertionSuccess();
}

std::vector<std::uint8_t> processorBlob (const StoredState& state)
{
    const auto it = state.find (stateKey);

    if (it == state.end() || it->second.bytes.empty() || it->second.bytes.back() != '\0')
        return {};

    return fromJuceBase64 (std::string (it->second.bytes.data())).value_or (std::vector<std::uint8_t> {});
}

/** An instance that has run once with these values, as a host has it before it loads a project. */
struct UsedInstance
{
    explicit UsedInstance (const Values& values, double sampleRate = 48000.0) : plugin (sampleRate)
    {
        plugin.run (signal.next (256), setAll (values));
    }

    PluginInstance plugin;
    SignalSource signal { 2 };
};
} // namespace

//==============================================================================
TEST (Lv2HostView, AFreshInstanceTellsTheHostEveryDefault)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        PluginInstance plugin (sampleRate);
        ASSERT_TRUE (plugin.isValid());

        plugin.runWithoutAudio();
        EXPECT_TRUE (reportsEvery (plugin, defaults));

        plugin.runWithoutAudio();
        EXPECT_TRUE (plugin.lastReports().empty());
    }
}

TEST (Lv2HostView, PatchGetIsAnsweredWithTheCurrentValues)
{
    UsedInstance used (someValues);
    auto& plugin = used.plugin;

    plugin.runWithoutAudio ({ getMessage ("bitCrushGain") });
    EXPECT_TRUE (reportsEvery (plugin, { { "bitCrushGain", 6.0f } }));

    plugin.runWithoutAudio ({ getAllMessage() });
    EXPECT_TRUE (reportsEvery (plugin, someValues));

    // Set and asked in one run: the answer is the value just set.
    plugin.runWithoutAudio ({ setMessage ("bitCrushMix", 75.0f), getMessage ("bitCrushMix") });
    EXPECT_TRUE (reportsEvery (plugin, { { "bitCrushMix", 75.0f } }));

    // A property the plug-in does not have gets no answer, and asking twice answers once.
    plugin.runWithoutAudio ({ getMessage ("noSuchParameter") });
    EXPECT_TRUE (plugin.lastReports().empty());

    plugin.runWithoutAudio ({ getMessage ("bitDepthCrush"), getMessage ("bitDepthCrush") });
    EXPECT_TRUE (reportsEvery (plugin, { { "bitDepthCrush", 50.0f } }));
}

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

            if (block == 0)
            {
                EXPECT_TRUE (reportsEvery (restored, someValues));
            }
        }

        EXPECT_EQ (processorBlob (state), processorBlob (restored.saveState()));
    }
}

TEST (Lv2State, ARestoreIntoARunningInstanceTellsTheHostEveryValue)
{
    UsedInstance used (someValues);
    const auto state = used.plugin.saveState();

    UsedInstance running (defaults);
    running.plugin.runWithoutAudio ({ setMessage ("bitCrushGain", 12.0f) });
    ASSERT_EQ (LV2_STATE_SUCCESS, running.plugin.restoreState (state));

    running.plugin.runWithoutAudio();
    EXPECT_TRUE (reportsEvery (running.plugin, someValues));
}

TEST (Lv2State, RoundTripsThroughLilvsStateText)
{
    // What jalv and other lilv hosts store in a session: the state as Turtle text.
    UsedInstance used (someValues);
    auto& world = World::shared();
    auto* map = world.urids().mapFeature();
    auto* unmap = world.urids().unmapFeature();

    const auto noPortValues = [] (const char*, void*, std::uint32_t*, std::uint32_t*) -> const void*
    { return nullptr; };
    auto* saved = lilv_state_new_from_instance (world.plugin(), used.plugin.lilvInstance(), map, nullptr,
                                                nullptr, nullptr, nullptr, noPortValues, nullptr, 0, nullptr);
    ASSERT_NE (nullptr, saved);
    auto* text = lilv_state_to_string (world.world(), map, unmap, saved, "urn:quendrix:test-state", nullptr);
    lilv_state_free (saved);
    ASSERT_NE (nullptr, text);

    auto* loaded = lilv_state_new_from_string (world.world(), map, text);
    lilv_free (text);
    ASSERT_NE (nullptr, loaded);

    PluginInstance restored (48000.0);
    lilv_state_restore (loaded, restored.lilvInstance(), nullptr, nullptr, 0, nullptr);
    lilv_state_free (loaded);

    restored.runWithoutAudio();
    EXPECT_TRUE (reportsEvery (restored, someValues));
}

//==============================================================================
// A restore that brings nothing usable leaves the values, the saved state and the sound as
// they were, and the host hears the unchanged values.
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
    EXPECT_TRUE (reportsEvery (plugin, someValues));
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
