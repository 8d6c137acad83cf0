/*
 * Checks the crusher stage against hand-worked values, against a reference model fed the same
 * blocks, and against properties such as odd symmetry and silence. The order of calls on a harness
 * decides what a test sees: parameters set before the first real prepare apply at once, while
 * those set after it ramp over 960 samples at 48 kHz. A ramp advances once per sample and runs
 * through the channels one after the other, so the tests count samples over all channels to know
 * where it ends.
 */
#include "common/FloatCompare.h"
#include "common/StageHarness.h"
#include "common/TestSignals.h"

#include <limits>

namespace
{
using Channels = StageHarness::Channels;

struct WorkedValue
{
    // The order is gain, depth, mix, unlike setParameters, which takes the depth first. The
    // expected value is for the positive x; the test flips its sign for the negative one.
    float x, gainDb, bitDepth, mix, expected;
    bool exact;
};

// Values worked out by hand from the per-sample steps; the exact ones are grid points.
const WorkedValue workedValues[] = {
    { 0.5f, 0.0f, 0.0f, 100.0f, 37590.0f / 65536.0f, true },
    { 0.5f, 0.0f, 50.0f, 100.0f, 146.0f / 256.0f, true },
    { 0.5f, 0.0f, 100.0f, 100.0f, 0.0f, true },
    { 0.5f, 24.0f, 100.0f, 100.0f, 1.0f, true },
    { 0.5f, 0.0f, 0.0f, 50.0f, 0.54094696f, false },
    { 0.25f, 12.0f, 50.0f, 50.0f, 0.615234375f, true },
    { 0.5f, 7.0f, 33.0f, 0.0f, 0.5f, true },
    { 0.5f, 24.0f, 100.0f, 0.0f, 0.5f, true },
};

// Depth sets the grid the result is cut to. At 0 dB an input of 0.5 gives about 0.5736: on the
// 1/256 grid of depth 50 that is 146.8 steps, cut to 146, and on the whole-number grid of depth
// 100 it is cut to 0.
TEST (CrusherStage, WorkedValuesThroughTheStage)
{
    for (const auto& row : workedValues)
    {
        for (const auto sign : { 1.0f, -1.0f })
        {
            StageHarness harness;
            harness.setParameters (row.bitDepth, row.gainDb, row.mix);

            // No prepare yet: the targets take effect at once, without a ramp.
            Channels reference;
            const auto out = harness.process ({ { sign * row.x, sign * row.x } }, &reference);
            const auto expected = sign * row.expected;

            SCOPED_TRACE (testing::Message() << "x=" << sign * row.x << " gain=" << row.gainDb
                                             << " depth=" << row.bitDepth << " mix=" << row.mix);
            if (row.exact)
                EXPECT_EQ (out[0][0], expected);
            else
                EXPECT_NEAR (out[0][0], expected, 1.0e-7f);

            EXPECT_TRUE (sameChannels (out, reference));
            // Two equal samples must give equal results, so nothing may carry over from one sample
            // to the next at steady settings.
            EXPECT_TRUE (sameFloat (out[0][1], out[0][0]));
        }
    }
}

TEST (CrusherStage, MatchesTheReferenceOverASettingsGrid)
{
    const auto input = testSignal (4096);
    const float depths[] = { 0.0f, 0.01f, 12.5f, 25.0f, 33.33f, 50.0f, 66.67f, 75.0f, 99.99f, 100.0f };
    const float gains[] = { 0.0f, 0.01f, 3.5f, 12.0f, 23.99f, 24.0f };
    const float mixes[] = { 0.0f, 0.01f, 27.3f, 50.0f, 99.99f, 100.0f };

    // 10 depths, 6 gains and 6 mixes make 360 settings, each on a fresh harness so that no earlier
    // setting can leave a ramp behind.
    for (auto depth : depths)
        for (auto gainDb : gains)
            for (auto mix : mixes)
            {
                // No prepare: the settings hold from the first sample on.
                StageHarness harness;
                harness.setParameters (depth, gainDb, mix);
                Channels reference;
                const auto out = harness.process ({ input }, &reference);
                ASSERT_TRUE (sameChannels (out, reference)) << "gain=" << gainDb << " mix=" << mix << " depth=" << depth;
            }
}

TEST (CrusherStage, RampOnOneChannelReachesTheTargetOnTheNthSample)
{
    StageHarness harness;
    harness.prepare (48000.0f);
    harness.process ({ std::vector<float> (2000, 0.25f) }); // settle the first-prepare fade-in

    harness.setParameters (0.0f, 0.0f, 40.0f);
    auto& mixSmoother = harness.stage.getMixSmoother();
    // The step is -60 / 960 = -0.0625, which a float holds exactly, so the repeated additions
    // below don't round and can be compared with ==. Step 959 stands at 40.0625 and step 960 at
    // 40.
    const float step = (40.0f - 100.0f) / 960.0f;
    float expected = 100.0f;

    for (int n = 1; n <= 1000; ++n)
    {
        // One sample per block moves the ramp by one step, so its value can be read after each.
        harness.process ({ { 0.25f } });
        expected = n < 960 ? expected + step : 40.0f;
        ASSERT_EQ (mixSmoother.getCurrentValue(), expected) << "sample " << n;
    }

    EXPECT_FALSE (mixSmoother.isSmoothing());
    EXPECT_EQ (mixSmoother.getTargetValue(), 40.0f);
}

TEST (CrusherStage, RampContinuesFromOneChannelIntoTheNext)
{
    StageHarness harness;
    harness.prepare (48000.0f);
    // 2 x 1024 samples outlast the 960 steps of the fade-in, so the next change starts from a mix
    // of 100.
    harness.process (Channels (2, std::vector<float> (1024, 0.3f)));

    harness.setParameters (0.0f, 0.0f, 20.0f);
    Channels reference;
    const auto input = testChannels (2, 512);
    const auto out = harness.process (input, &reference);
    EXPECT_TRUE (sameChannels (out, reference));

    // Steps 1..512 fall on the first channel and 513..960 on the second, whose last
    // 65 samples already stand at the target.
    for (int i = 0; i < 512; ++i)
    {
        const auto atTarget = CrusherReference::crushSample (input[1][(size_t) i], 0.0f, 20.0f, 0.0f);
        // Index i of the second channel is step 513 + i, so index 447 = 512 - 65 is step 960, the
        // first at the target.
        if (i >= 512 - 65)
        {
            EXPECT_TRUE (sameFloat (out[1][(size_t) i], atTarget)) << i;
        }
    }

    EXPECT_FALSE (harness.stage.getMixSmoother().isSmoothing());
    // Index 446 is step 959, where the mix is still 20 + 80 / 960, about 20.08; this catches a
    // ramp that ends one step early.
    EXPECT_NE (out[1][446], CrusherReference::crushSample (input[1][446], 0.0f, 20.0f, 0.0f));
}

TEST (CrusherStage, FirstPrepareFadesTheMixInFromZero)
{
    StageHarness harness; // parameters at their defaults, never announced
    harness.prepare (48000.0f);

    Channels reference;
    const auto input = testChannels (2, 512);
    const auto out = harness.process (input, &reference);
    EXPECT_TRUE (sameChannels (out, reference));

    EXPECT_EQ (harness.stage.getBitDepthSmoother().getCurrentValue(), 0.0f);
    EXPECT_EQ (harness.stage.getGainSmoother().getCurrentValue(), 0.0f);
    // The 2 x 512 samples hold all 960 steps of the fade.
    EXPECT_FALSE (harness.stage.getMixSmoother().isSmoothing());

    // The first sample is crushed at a mix of 100 / 960 %.
    EXPECT_TRUE (sameFloat (out[0][0], CrusherReference::crushSample (input[0][0], 0.0f, 100.0f / 960.0f, 0.0f)));
}

TEST (CrusherStage, TargetsAnnouncedBeforeTheFirstPrepareTakeEffectAtOnce)
{
    StageHarness harness;
    harness.setParameters (50.0f, 12.0f, 50.0f);
    harness.prepare (44100.0f);

    Channels reference;
    const auto input = testChannels (2, 256);
    const auto out = harness.process (input, &reference);
    EXPECT_TRUE (sameChannels (out, reference));

    // No sample may differ from the final settings, not even the first, so a fade-in would fail
    // here. crushSample takes gain, mix and depth in that order.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 256; ++i)
            ASSERT_TRUE (sameFloat (out[c][i], CrusherReference::crushSample (input[c][i], 12.0f, 50.0f, 50.0f)));
}

TEST (CrusherStage, LaterPrepareWithUnchangedParametersDoesNotRamp)
{
    StageHarness harness;
    harness.prepare (48000.0f);
    harness.setParameters (30.0f, 6.0f, 70.0f);
    harness.process (Channels (2, std::vector<float> (4096, 0.1f)));

    // The ramp to these settings ended long before, within the 8192 samples above; a new rate
    // alone must not start another or repeat the first prepare's fade-in.
    harness.prepare (96000.0f);
    const auto input = testChannels (2, 300);
    Channels reference;
    const auto out = harness.process (input, &reference);
    EXPECT_TRUE (sameChannels (out, reference));

    for (size_t i = 0; i < 300; ++i)
        ASSERT_TRUE (sameFloat (out[0][i], CrusherReference::crushSample (input[0][i], 6.0f, 70.0f, 30.0f)));
}

TEST (CrusherStage, ZeroOrNegativeRateLeavesTheStageAlone)
{
    // After a real prepare the ramp length stays at 960 steps.
    {
        StageHarness harness;
        harness.prepare (48000.0f);
        harness.process ({ std::vector<float> (1000, 0.0f) });

        harness.prepare (0.0f);
        harness.prepare (-44100.0f);
        harness.setParameters (0.0f, 0.0f, 10.0f);

        Channels reference;
        // 1200 samples are enough for 960 steps, so the ramp has to be over afterwards.
        const auto out = harness.process ({ testSignal (1200) }, &reference);
        EXPECT_TRUE (sameChannels (out, reference));
        EXPECT_FALSE (harness.stage.getMixSmoother().isSmoothing());

        harness.setParameters (0.0f, 0.0f, 90.0f);
        // One sample short of the ramp's length, so a ramp that the ignored rates had shortened
        // would already have ended.
        harness.process ({ std::vector<float> (959, 0.0f) });
        EXPECT_TRUE (harness.stage.getMixSmoother().isSmoothing());
    }

    // Without any real prepare, targets jump.
    {
        StageHarness harness;
        harness.prepare (0.0f);
        harness.setParameters (10.0f, 3.0f, 60.0f);
        harness.process ({ { 0.5f } });
        EXPECT_FALSE (harness.stage.getMixSmoother().isSmoothing());
        EXPECT_EQ (harness.stage.getMixSmoother().getCurrentValue(), 60.0f);
    }
}

TEST (CrusherStage, EmptyBlocksAdvanceNothing)
{
    StageHarness harness;
    harness.prepare (48000.0f);
    // First no channels at all, then two channels without samples: neither may move the mix off
    // the 0 where the fade-in starts.
    harness.process ({});
    harness.process (Channels (2));
    EXPECT_EQ (harness.stage.getMixSmoother().getCurrentValue(), 0.0f);

    harness.process ({ { 0.0f } });
    EXPECT_EQ (harness.stage.getMixSmoother().getCurrentValue(), 100.0f / 960.0f);
}

struct Setting
{
    float depth, gainDb, mix;
};

// Keep settings with a mix of 100 and with less in this list: the test for non-finite input
// expects a different result for each.
const Setting settings[] = { { 0, 0, 100 }, { 50, 12, 50 }, { 100, 24, 100 }, { 100, 0, 100 },
                             { 0, 24, 0 }, { 73.21f, 5.55f, 12.34f }, { 25, 18, 100 } };

TEST (CrusherStage, SilenceStaysSilentAlsoWhileRamping)
{
    for (const auto& from : settings)
    {
        for (const auto& to : settings)
        {
            StageHarness harness;
            harness.setParameters (from.depth, from.gainDb, from.mix);
            harness.prepare (44100.0f);
            // Set after prepare, so this one ramps, over 882 steps at 44.1 kHz. The 2 x 600
            // samples cover the whole ramp and a steady stretch after it.
            harness.setParameters (to.depth, to.gainDb, to.mix);

            for (const auto& channel : harness.process (Channels (2, std::vector<float> (600, 0.0f))))
                for (auto y : channel)
                    ASSERT_EQ (y, 0.0f);
        }
    }
}

TEST (CrusherStage, NegatedInputGivesNegatedOutput)
{
    const auto input = testChannels (2, 2048);
    auto negated = input;
    for (auto& channel : negated)
        for (auto& x : channel)
            x = -x;

    for (const auto& s : settings)
    {
        StageHarness a, b;
        // Both harnesses get the same calls, so their ramps move in step and sample i meets the
        // same settings in each.
        for (auto* h : { &a, &b })
        {
            h->prepare (48000.0f);
            h->setParameters (s.depth, s.gainDb, s.mix); // ramping throughout the block
        }

        const auto outA = a.process (input);
        const auto outB = b.process (negated);

        // The comparison is by value, which takes 0 and -0 as equal. Comparing bits would fail on
        // zeros, as the stage gives a positive zero for a negative one.
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < outA[c].size(); ++i)
                ASSERT_EQ (outB[c][i], -outA[c][i]) << c << " " << i;
    }
}

TEST (CrusherStage, GridAndDeadBandAtTheExtremes)
{
    const auto input = testSignal (8192);

    const auto run = [&] (float depth, float gainDb)
    {
        StageHarness harness;
        harness.setParameters (depth, gainDb, 100.0f);
        return harness.process ({ input })[0];
    };

    // Multiplying by 65536 is exact in a float, so a whole product means that y lies on the
    // 1/65536 grid of depth 0.
    for (auto y : run (0.0f, 7.0f))
        ASSERT_EQ (y * 65536.0f, std::trunc (y * 65536.0f)) << y;

    for (auto gainDb : { 0.0f, 24.0f })
    {
        const auto out = run (100.0f, gainDb);
        // The output leaves 0 at an input between these two limits. 24 dB is a factor of about
        // 15.85, so 1.04 and 1.06 shrink to 0.0656 and 0.0669, widened to 0.065 and 0.067. Inputs
        // in between may give either value.
        const float deadBand = gainDb == 0.0f ? 1.04f : 0.065f;
        const float firstStep = gainDb == 0.0f ? 1.06f : 0.067f;

        for (size_t i = 0; i < input.size(); ++i)
        {
            const auto y = out[i];
            ASSERT_TRUE (y == -1.0f || y == 0.0f || y == 1.0f) << y;
            if (std::abs (input[i]) <= deadBand)
            {
                ASSERT_EQ (y, 0.0f) << input[i];
            }
            else if (std::abs (input[i]) >= firstStep)
            {
                ASSERT_EQ (y, std::copysign (1.0f, input[i])) << input[i];
            }
        }
    }

    // Full scale stays in the dead band at 0 dB.
    StageHarness harness;
    harness.setParameters (100.0f, 0.0f, 100.0f);
    EXPECT_EQ (harness.process ({ { 1.0f, -1.0f } })[0], (std::vector<float> { 0.0f, 0.0f }));
}

TEST (CrusherStage, DriveCeilingAndDryPassThrough)
{
    StageHarness ceiling;
    ceiling.setParameters (0.0f, 24.0f, 100.0f);
    // However large the input, the driven signal levels off, here just below 1.9433.
    const auto top = ceiling.process ({ { 1.0e30f, -1.0e30f } })[0];
    EXPECT_NEAR (top[0], 1.9432526f, 1.0e-6f);
    EXPECT_EQ (top[0] * 65536.0f, std::trunc (top[0] * 65536.0f));
    EXPECT_EQ (top[1], -top[0]);

    StageHarness dry;
    // Full drive and the coarsest grid would show at once if any of the crushed signal leaked in
    // at a mix of 0.
    dry.setParameters (100.0f, 24.0f, 0.0f);
    auto input = testSignal (4096);
    // At 24 dB this exceeds the float range, yet the dry value has to come through unchanged.
    input.push_back (std::numeric_limits<float>::max());
    input.push_back (std::numeric_limits<float>::min());
    const auto out = dry.process ({ input })[0];
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (out[i], input[i]);

    // A negative zero comes out as a positive zero.
    EXPECT_EQ (floatBits (dry.process ({ { -0.0f } })[0][0]), 0u);
}

TEST (CrusherStage, NonFiniteInput)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (const auto& s : settings)
    {
        StageHarness harness;
        harness.setParameters (s.depth, s.gainDb, s.mix);
        const auto out = harness.process ({ { nan, -nan, inf, -inf } })[0];

        EXPECT_TRUE (std::isnan (out[0]));
        EXPECT_TRUE (std::isnan (out[1]));

        // With any dry signal in the mix, its infinity outweighs the bounded crushed part and
        // keeps its sign.
        if (s.mix < 100.0f)
        {
            EXPECT_EQ (out[2], inf);
            EXPECT_EQ (out[3], -inf);
        }
        else
        {
            // The dry weight is 0 and 0 x infinity is NaN.
            EXPECT_TRUE (std::isnan (out[2]));
            EXPECT_TRUE (std::isnan (out[3]));
        }
    }
}
} // namespace
