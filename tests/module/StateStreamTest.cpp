#include "StreamAssertions.h"

#include "common/FloatCompare.h"
#include "common/ReferenceStage.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace statestream;

namespace
{
/** Values an instance holds before a test loads a stream into it, none of them defaults, and
    the wrapper's bypass on. */
const HostView before { 0.25, 0.75, 0.25, 1.0 };

void setUp (PluginInstance& plugin, const HostView& view)
{
    setNormalised (plugin, { { QuendrixIds::bitDepth, view.bitDepth },
                             { QuendrixIds::gain, view.gain },
                             { QuendrixIds::mix, view.mix },
                             { QuendrixIds::bypass, view.bypass } });
}

/** Runs a few blocks through a newly activated instance and compares them with the
    reference stage at the given targets, or with the input while bypassed. */
void expectAudio (PluginInstance& plugin, float bitDepth, float gain, float mix, bool bypassed)
{
    ASSERT_EQ (kResultOk, plugin.startProcessing (48000.0, 512));

    // Values restored before the first activation are in place at once; the activation
    // then announces them to the stage again.
    ReferenceStage reference;
    reference.setTargets (bitDepth, gain, mix);
    reference.prepare (48000.0f);
    reference.setTargets (bitDepth, gain, mix);

    const auto signal = testChannels (2, 4 * 512);

    for (int start = 0; start < 4 * 512; start += 512)
    {
        Channels input;

        for (const auto& channel : signal)
            input.emplace_back (channel.begin() + start, channel.begin() + start + 512);

        auto expected = input;

        if (! bypassed)
        {
            float* pointers[] = { expected[0].data(), expected[1].data() };
            reference.process (pointers, 2, 512);
        }

        Channels output;
        ASSERT_EQ (kResultTrue, plugin.process (input, output));
        ASSERT_TRUE (sameChannels (output, expected)) << "block at " << start;
    }
}

struct LoadCase
{
    const char* name;
    Bytes stream;
    HostView after;
};

/** Loads each stream into an instance set up as `before` and compares what its controller
    reports afterwards. */
void expectLoads (const LoadCase* cases, size_t numCases)
{
    for (size_t i = 0; i < numCases; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);

        PluginInstance plugin;
        ASSERT_NE (nullptr, plugin.controller());
        setUp (plugin, before);
        ASSERT_EQ (before, hostView (plugin));

        EXPECT_EQ (kResultTrue, plugin.setState (c.stream));
        EXPECT_EQ (c.after, hostView (plugin));
    }
}
} // namespace

TEST (HostStream, HoldsTheProcessorBlobThenTheWrappersTrailer)
{
    // The 29-byte value tree: its type, one property, "Bypass", a boolean var, no children.
    const auto expectedTree = [] (char boolMarker)
    {
        const char bytes[] = "JUCEPrivateData\0\x01\x01"
                             "Bypass\0\x01\x01?\0";
        Bytes tree (bytes, bytes + sizeof (bytes) - 1);
        tree[27] = boolMarker;
        return tree;
    };

    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "not bypassed");

        PluginInstance plugin;
        ASSERT_NE (nullptr, plugin.controller());
        setNormalised (plugin, { { QuendrixIds::gain, 0.5 },
                                 { QuendrixIds::bitDepth, 0.5 },
                                 { QuendrixIds::bypass, bypassed ? 1.0 : 0.0 } });

        const auto stream = plugin.getState();
        const auto blob = workedExampleBlob();
        ASSERT_EQ (191u, blob.size());
        ASSERT_EQ (blob.size() + 60, stream.size());
        EXPECT_TRUE (std::equal (blob.begin(), blob.end(), stream.begin()));

        const Bytes trailerBytes (stream.begin() + 191, stream.end());
        EXPECT_EQ (Bytes (8, 0), Bytes (trailerBytes.begin(), trailerBytes.begin() + 8));
        EXPECT_EQ (expectedTree (bypassed ? 2 : 3),
                   Bytes (trailerBytes.begin() + 8, trailerBytes.begin() + 37));
        EXPECT_EQ ((Bytes { 29, 0, 0, 0, 0, 0, 0, 0 }),
                   Bytes (trailerBytes.begin() + 37, trailerBytes.begin() + 45));
        EXPECT_EQ (marker, std::string (trailerBytes.begin() + 45, trailerBytes.end()));

        // The helpers that build streams for the other tests describe the same bytes.
        EXPECT_TRUE (sameBytes (trailerBytes, trailer (bypassed)));
        EXPECT_TRUE (sameBytes (plugin.getState(), stream));
    }

    PluginInstance fresh;
    EXPECT_TRUE (sameBytes (
        fresh.getState(),
        join ({ blob (xmlDeclaration + parametersXml ("0.0", "100.0", "0.0")), trailer (false) })));
}

TEST (HostStream, RestoresEveryParameterAndTheBypassIntoANewInstance)
{
    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "not bypassed");

        // Values whose normalised form is exact: Bit Depth 75, Volume 6, Mix 50.
        const HostView saved { 0.75, 0.25, 0.5, bypassed ? 1.0 : 0.0 };

        PluginInstance source;
        ASSERT_NE (nullptr, source.controller());
        setUp (source, saved);
        const auto stream = source.getState();

        PluginInstance restored;
        ASSERT_NE (nullptr, restored.controller());
        const auto restartsBefore = restored.handler().restarts().size();

        EXPECT_EQ (kResultTrue, restored.setState (stream));
        EXPECT_EQ (saved, hostView (restored));

        // The controller asks the host to read the restored values again.
        const auto restarts = restored.handler().restarts();
        ASSERT_GT (restarts.size(), restartsBefore);
        EXPECT_NE (0, restarts.back() & Vst::kParamValuesChanged);

        EXPECT_TRUE (sameBytes (restored.getState(), stream));
        expectAudio (restored, 75.0f, 6.0f, 50.0f, bypassed);
    }
}

TEST (HostStream, StreamsWithoutTheMarkerReachTheProcessorWhole)
{
    const auto worked = workedExampleBlob();
    const HostView workedValues { 0.5, 0.5, 1.0, before.bypass };

    auto renamedMarker = join ({ worked, trailer (false) });
    renamedMarker.back() = 'A';

    auto shortenedMarker = join ({ worked, trailer (false) });
    shortenedMarker.pop_back();

    // 22 bytes: if any were cut off, the root would not parse and nothing would change.
    const auto shortest = blob ("<PARAMETERS/>");
    ASSERT_LT (shortest.size(), 23u);

    const LoadCase cases[] = {
        { "BareBlobLeavesTheBypassAlone", worked, workedValues },
        { "ShortestBlobResetsEveryParameter", shortest, { 0.0, 0.0, 1.0, before.bypass } },
        // A trailer that says "not bypassed" but whose marker is not exact is not taken apart.
        { "MarkerWithAnotherLetter", renamedMarker, workedValues },
        { "MarkerOneByteShort", shortenedMarker, workedValues },
    };

    expectLoads (cases, std::size (cases));
}

TEST (HostStream, TheProcessorNeverSeesTheTrailer)
{
    const auto text = xmlDeclaration + parametersXml ("12.0", "100.0", "50.0");

    // A text cut after "<PARAM" is a foreign root that the processor ignores; were the eight
    // bytes before the tree read on, it would become an empty "PARAMETERS" and reset
    // every parameter to its default.
    const Bytes splitTag =
        join ({ blob ("<PARAM", 1000, false), trailerAround (privateData (false), privateDataSize,
                                                             { 'E', 'T', 'E', 'R', 'S', '/', '>', ' ' }) });

    const LoadCase cases[] = {
        { "LengthFieldRunsIntoTheTrailer",
          join ({ blob (text, (std::uint32_t) text.size() + 200), trailer (false) }),
          { 0.5, 0.5, 1.0, 0.0 } },
        { "TextCutWhereTheTrailerBegins", splitTag, { before.bitDepth, before.gain, before.mix, 0.0 } },
        // Without private data the bypass stays as it is, and the 31 bytes are still cut off.
        { "EmptyPrivateData",
          join ({ workedExampleBlob(), trailerAround ({}, 0) }),
          { 0.5, 0.5, 1.0, before.bypass } },
    };

    expectLoads (cases, std::size (cases));

    // What was read from a long length field is saved again in the canonical form.
    PluginInstance plugin;
    plugin.setState (cases[0].stream);
    EXPECT_TRUE (sameBytes (plugin.getState(), join ({ workedExampleBlob(), trailer (false) })));
}
