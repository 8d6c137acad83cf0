#include "common/FloatCompare.h"
#include "common/ReferenceStage.h"
#include "common/StageHarness.h"

#include "dsp/kernels/CrusherKernels.h"
#include "dsp/CrusherStage.h"
#include "dsp/kernels/ParameterPowers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Channels = std::vector<std::vector<float>>;

/** Guard samples past the end of each channel, which the stage must leave alone. */
constexpr size_t guardSamples = 40;
constexpr float guardValue = -12345.0f;

/** One stage with the kernels under test, and the reference model beside it, driven the
    way the processor drives the stage. */
struct StagePair : StageHarness
{
    explicit StagePair (const CrusherKernels& kernels) : StageHarness (kernels) {}

    /** Runs both on the input and compares the output, the guard samples and the
        smoothers' state. */
    testing::AssertionResult process (const Channels& input)
    {
        const auto numSamples = input.empty() ? size_t { 0 } : input[0].size();
        Channels actual, expected = input;
        std::vector<float*> actualPointers, expectedPointers;

        for (const auto& channel : input)
        {
            actual.push_back (channel);
            actual.back().resize (numSamples + guardSamples, guardValue);
        }

        for (size_t c = 0; c < input.size(); ++c)
        {
            actualPointers.push_back (actual[c].data());
            expectedPointers.push_back (expected[c].data());
        }

        juce::dsp::AudioBlock<float> block (actualPointers.data(), actualPointers.size(), numSamples);
        stage.process (juce::dsp::ProcessContextReplacing<float> (block));
        reference.process (expectedPointers.data(), (int) input.size(), (int) numSamples);

        for (auto& channel : actual)
        {
            if (std::any_of (channel.begin() + (long) numSamples, channel.end(), [] (float v) { return v != guardValue; }))
                return testing::AssertionFailure() << "written past the end of the block";

            channel.resize (numSamples);
        }

        if (auto same = sameChannels (actual, expected); ! same)
            return same;

        return sameSmoothers();
    }

    testing::AssertionResult sameSmoothers() const
    {
        const std::pair<const juce::SmoothedValue<float>*, const ReferenceRamp*> pairs[] = {
            { &stage.getBitDepthSmoother(), &reference.bitDepth },
            { &stage.getMixSmoother(), &reference.mix },
            { &stage.getGainSmoother(), &reference.gain },
        };

        for (const auto& [smoother, ramp] : pairs)
            if (floatBits (smoother->getCurrentValue()) != floatBits (ramp->current)
                || floatBits (smoother->getTargetValue()) != floatBits (ramp->target)
                || smoother->isSmoothing() != ramp->isRamping())
                return testing::AssertionFailure() << "smoother at " << smoother->getCurrentValue() << " -> "
                                                   << smoother->getTargetValue() << ", reference at " << ramp->current
                                                   << " -> " << ramp->target;

        return testing::AssertionSuccess();
    }
};

float fromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** Values at the edges of every regime: signed zeros, subnormals, the normal range's
    ends, the arctangent's breakpoints, huge values, infinities and NaNs. */
std::vector<float> specialValues()
{
    std::vector<float> values { 0.0f, 1.0e-45f, 1.0e-40f, std::numeric_limits<float>::denorm_min(),
                                fromBits (0x007fffff), std::numeric_limits<float>::min(), 1.0e-30f,
                                fromBits (0x39800000), fromBits (0x397fffff), 1.0e-3f, 0.4375f,
                                fromBits (0x3edfffff), 0.5f, 0.6875f, 1.0f, 1.0471975f, 1.1875f, 1.5f,
                                2.4375f, fromBits (0x401bffff), 3.0f, 100.0f, 3.3554432e7f, fromBits (0x4bffffff),
                                1.0e10f, 1.0e30f, std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                fromBits (0x7fa00001), fromBits (0x7fc12345) };

    const auto count = values.size();

    for (size_t i = 0; i < count; ++i)
        values.push_back (-values[i]);

    return values;
}

/** Random values of every kind: audio-like levels, magnitudes spread over the whole
    exponent range, and raw bit patterns (NaNs and infinities among them), with the
    special values mixed in. */
std::vector<float> randomInput (size_t numSamples, std::mt19937& random)
{
    static const auto specials = specialValues();
    std::uniform_real_distribution<float> level (-2.0f, 2.0f);
    std::uniform_real_distribution<float> exponent (-45.0f, 38.0f);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_int_distribution<size_t> kind (0, 9), special (0, specials.size() - 1);
    std::vector<float> samples (numSamples);

    for (auto& sample : samples)
    {
        switch (kind (random))
        {
            case 0: sample = specials[special (random)]; break;
            case 1: sample = fromBits (bits (random)); break;
            case 2:
            case 3: sample = (bits (random) & 1 ? -1.0f : 1.0f) * std::pow (10.0f, exponent (random)); break;
            default: sample = level (random); break;
        }
    }

    return samples;
}

Channels randomChannels (size_t numChannels, size_t numSamples, std::mt19937& random)
{
    Channels channels;

    for (size_t c = 0; c < numChannels; ++c)
        channels.push_back (randomInput (numSamples, random));

    return channels;
}

/** The processor runs the stage with flush-to-zero and denormals-are-zero on; the tests
    run it both ways, with the reference under the same mode. */
struct FloatMode
{
    bool flushDenormals;
    const char* name;
};

const FloatMode floatModes[] = { { false, "denormals kept" }, { true, "FTZ/DAZ" } };

template <typename Body>
void inEachFloatMode (Body&& body)
{
    for (const auto& mode : floatModes)
    {
        SCOPED_TRACE (mode.name);

        if (mode.flushDenormals)
        {
            const juce::ScopedNoDenormals noDenormals;
            body();
        }
        else
        {
            body();
        }
    }
}

struct KernelCase
{
    const CrusherKernels* kernels;
};

void PrintTo (const KernelCase& c, std::ostream* os)
{
    *os << c.kernels->name;
}

// The vector arctangent follows x86-64's glibc atanf. aarch64's uses fused multiply-adds and
// rounds differently for about one input in 17,000, so there the start-up check must
// refuse the vector arctangent, and it cannot match the reference.
#if defined(__x86_64__)
constexpr bool ownArctangentFitsThisRuntime = true;
#else
constexpr bool ownArctangentFitsThisRuntime = false;
#endif

std::vector<KernelCase> kernelCases()
{
#if defined(__x86_64__)
    std::vector<KernelCase> cases { { &CrusherKernels::best() }, { &CrusherKernels::sse2() },
                                    { &CrusherKernels::runtimeMaths() } };

    if (const auto* avx2 = CrusherKernels::avx2())
        cases.push_back ({ avx2 });

    if (const auto* avx512 = CrusherKernels::avx512())
        cases.push_back ({ avx512 });
#else
    std::vector<KernelCase> cases { { &CrusherKernels::best() }, { &CrusherKernels::runtimeMaths() } };
#endif

    if (ownArctangentFitsThisRuntime)
        cases.push_back ({ &CrusherKernels::portable() });

    cases.push_back ({ &CrusherKernels::portableRuntimeArctangent() });
    return cases;
}

class FastPath : public testing::TestWithParam<KernelCase>
{
protected:
    const CrusherKernels& kernels() const { return *GetParam().kernels; }

    /** A block at steady settings, then blocks of a ramp towards rampBitDepth % (with the
        other two targets fixed), prepared at a sample rate that sets its length; each block
        against the reference. */
    void checkSteadyThenRamping (size_t numChannels, size_t numSamples, std::mt19937& random, float rampSampleRate,
                                 float rampBitDepth, int rampBlocks) const
    {
        StagePair steady (kernels());
        steady.setParameters (42.0f, 9.5f, 73.0f);
        ASSERT_TRUE (steady.process (randomChannels (numChannels, numSamples, random)));

        StagePair ramping (kernels());
        ramping.prepare (rampSampleRate);
        ramping.setParameters (rampBitDepth, 17.0f, 12.0f);

        for (int block = 0; block < rampBlocks; ++block)
            ASSERT_TRUE (ramping.process (randomChannels (numChannels, numSamples, random))) << "block " << block;
    }
};

TEST_P (FastPath, SteadyStateMatchesTheReferenceOverASettingsGrid)
{
    // Depths 25, 62.5 and 100 give powers of two, where the stage multiplies by 1 / P.
    const float depths[] = { 0.0f, 0.01f, 12.5f, 25.0f, 33.33f, 50.0f, 62.5f, 87.49f, 99.99f, 100.0f };
    const float gains[] = { 0.0f, 0.01f, 6.02f, 12.34f, 23.99f, 24.0f };
    const float mixes[] = { 0.0f, 0.01f, 27.3f, 50.0f, 99.99f, 100.0f };

    std::mt19937 random (1);
    const auto input = randomChannels (2, 777, random);

    inEachFloatMode ([&]
    {
        for (auto depth : depths)
            for (auto gainDb : gains)
                for (auto mix : mixes)
                {
                    // No prepare: the targets take effect at once, so there is no ramp.
                    StagePair pair (kernels());
                    pair.setParameters (depth, gainDb, mix);
                    ASSERT_TRUE (pair.process (input)) << "depth " << depth << " gain " << gainDb << " mix " << mix;
                }
    });
}

TEST_P (FastPath, RandomRampSequencesAcrossBlockBoundaries)
{
    std::mt19937 random (2);
    std::uniform_real_distribution<float> depth (0.0f, 100.0f), gainDb (0.0f, 24.0f), mix (0.0f, 100.0f);
    std::uniform_int_distribution<int> coin (0, 3), channels (1, 2), sizeExponent (0, 12);

    // Parameter values on the parameters' 0.01 grid, or one of the range ends.
    const auto onGrid = [&] (std::uniform_real_distribution<float>& range)
    {
        const auto choice = coin (random);
        return choice == 0 ? range.min() : choice == 1 ? range.max() : std::round (range (random) * 100.0f) / 100.0f;
    };

    inEachFloatMode ([&]
    {
        for (int sequence = 0; sequence < 24; ++sequence)
        {
            StagePair pair (kernels());
            const auto numChannels = (size_t) channels (random);
            pair.prepare (sequence % 2 == 0 ? 48000.0f : 44100.0f);

            for (int block = 0; block < 12; ++block)
            {
                // Changes of one, two or all three parameters, often before a ramp ends.
                if (coin (random) != 0)
                {
                    const auto which = coin (random);
                    pair.setParameters (which == 1 ? pair.bitDepth.load() : onGrid (depth),
                                        which == 2 ? pair.gain.load() : onGrid (gainDb),
                                        which == 3 ? pair.mix.load() : onGrid (mix));
                }

                const auto numSamples = (size_t) 1 << sizeExponent (random);
                const auto size = std::uniform_int_distribution<size_t> (numSamples, 2 * numSamples) (random);
                ASSERT_TRUE (pair.process (randomChannels (numChannels, std::min<size_t> (size, 4096), random)))
                    << "sequence " << sequence << " block " << block;
            }
        }
    });
}

TEST_P (FastPath, EveryBlockSizeSteadyAndRamping)
{
    std::vector<size_t> sizes;

    for (size_t n = 1; n <= 70; ++n)
        sizes.push_back (n);

    for (size_t n : { 127, 128, 129, 255, 256, 257, 511, 512, 513, 1000, 1023, 1024, 1025, 2047, 2048, 4095, 4096 })
        sizes.push_back (n);

    std::mt19937 random (3);

    for (const auto numSamples : sizes)
    {
        for (size_t numChannels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << numSamples << " samples, " << numChannels << " channels");

            // A short ramp (32 steps at 1600 Hz), so that ramps end inside blocks of every size.
            checkSteadyThenRamping (numChannels, numSamples, random, 1600.0f, 37.5f, 3);
        }
    }
}

TEST_P (FastPath, SteadyChannelsInPairsAndOneLeftOver)
{
    // While nothing ramps, channels go through the kernels two at a time, an odd one alone;
    // sizes around the vectors' and the groups' widths, and a ramp that ends inside the
    // first channel, followed by a steady block at the settings it reached.
    std::mt19937 random (6);

    for (const size_t numChannels : { 3, 4 })
    {
        for (const size_t numSamples : { 1, 7, 16, 17, 33, 64, 65, 100, 129 })
        {
            SCOPED_TRACE (testing::Message() << numSamples << " samples, " << numChannels << " channels");

            // A ramp of 5 steps (at 250 Hz), which ends inside the first channel.
            checkSteadyThenRamping (numChannels, numSamples, random, 250.0f, 62.5f, 2);
        }
    }
}

TEST_P (FastPath, EachParameterRampingAloneAndTogether)
{
    struct Move
    {
        float depth, gainDb, mix;
    };

    const Move moves[] = { { 80.0f, 3.0f, 60.0f }, { 20.0f, 20.0f, 60.0f }, { 20.0f, 3.0f, 0.0f },
                           { 100.0f, 24.0f, 100.0f }, { 0.0f, 0.0f, 0.0f } };

    std::mt19937 random (4);

    inEachFloatMode ([&]
    {
        for (const auto& move : moves)
        {
            StagePair pair (kernels());
            pair.setParameters (20.0f, 3.0f, 60.0f);
            pair.prepare (48000.0f);
            ASSERT_TRUE (pair.process (randomChannels (2, 512, random)));

            pair.setParameters (move.depth, move.gainDb, move.mix);

            // 960 steps spread over stereo blocks of 300: the ramp ends inside the
            // second channel of the second block.
            for (int block = 0; block < 3; ++block)
                ASSERT_TRUE (pair.process (randomChannels (2, 300, random))) << "block " << block;
        }
    });
}

TEST_P (FastPath, RampsToTheRangeEndsAndBeyond)
{
    // Ramps that end on the ends of the ranges, start or end just inside them, or leave
    // them (which the processor never asks for, but the stage accepts).
    struct Ramp
    {
        float fromDepth, fromGainDb, fromMix, toDepth, toGainDb, toMix;
    };

    const Ramp ramps[] = { { 0.0f, 0.0f, 0.0f, 100.0f, 24.0f, 100.0f },
                           { 100.0f, 24.0f, 100.0f, 0.0f, 0.0f, 0.0f },
                           { 99.99f, 23.99f, 0.01f, 100.0f, 24.0f, 0.0f },
                           { 0.01f, 0.01f, 99.99f, 0.0f, 0.0f, 100.0f },
                           { 93.75f, 12.0f, 50.0f, 6.25f, 12.01f, 50.01f },
                           { 90.0f, 20.0f, 90.0f, 130.0f, 40.0f, 150.0f },
                           { 10.0f, 2.0f, 10.0f, -20.0f, -150.0f, -30.0f } };

    std::mt19937 random (5);

    inEachFloatMode ([&]
    {
        for (const auto& ramp : ramps)
        {
            SCOPED_TRACE (testing::Message() << ramp.fromDepth << " % " << ramp.fromGainDb << " dB " << ramp.fromMix
                                             << " % to " << ramp.toDepth << " % " << ramp.toGainDb << " dB "
                                             << ramp.toMix << " %");
            StagePair pair (kernels());
            pair.setParameters (ramp.fromDepth, ramp.fromGainDb, ramp.fromMix);
            pair.prepare (44100.0f);
            ASSERT_TRUE (pair.process (randomChannels (2, 1000, random)));

            pair.setParameters (ramp.toDepth, ramp.toGainDb, ramp.toMix);

            // 882 steps in blocks of 97, mono: the ramp ends inside the tenth block, and
            // the runs' last vectors are partial.
            for (int block = 0; block < 10; ++block)
                ASSERT_TRUE (pair.process (randomChannels (1, 97, random))) << "block " << block;
        }
    });
}

TEST_P (FastPath, PowersMatchTheRuntimeAtTheEdgesOfTheirRanges)
{
    // The ends of the ranges and their neighbours, the grid scales that are powers of
    // two, signed zeros, subnormals that denormals-are-zero reads as zeros, and values the
    // vector evaluation leaves to the runtime: beyond the ranges, infinities and NaNs.
    std::vector<float> values { 0.0f, -0.0f, 1.0e-45f, -1.0e-45f, fromBits (0x007fffff), fromBits (0x807fffff),
                                std::numeric_limits<float>::min(), -std::numeric_limits<float>::min(), 1.0e-30f,
                                0.01f, 6.25f, 12.5f, 50.0f, 93.75f, 24.0f, std::nextafter (24.0f, 0.0f),
                                std::nextafter (24.0f, 100.0f), 100.0f, std::nextafter (100.0f, 0.0f),
                                std::nextafter (100.0f, 200.0f), 150.0f, -1.0f, -150.0f, 1.0e30f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN() };

    std::mt19937 random (6);
    std::uniform_real_distribution<float> percent (0.0f, 100.0f);

    for (int i = 0; i < 2000; ++i)
        values.push_back (percent (random));

    for (float v = 0.0f; v <= 100.0f; v += 6.25f)
        for (const auto neighbour : { std::nextafter (v, -1.0f), std::nextafter (v, 200.0f) })
            values.push_back (neighbour);

    const auto& table = kernels();

    inEachFloatMode ([&]
    {
        // Every length up to two whole groups of vectors, and the whole list at once.
        for (size_t length = 1; length <= values.size(); length = length < 17 ? length + 1 : values.size())
        {
            std::vector<float> drive (length), expectedDrive (length);
            std::vector<double> power (length), expectedPower (length);

            table.drives (values.data(), drive.data(), length);
            ParameterPowers::runtimeDrives (values.data(), expectedDrive.data(), length);
            EXPECT_EQ (0, std::memcmp (drive.data(), expectedDrive.data(), length * sizeof (float))) << length;

            table.trims (values.data(), power.data(), length);
            ParameterPowers::runtimeTrims (values.data(), expectedPower.data(), length);
            EXPECT_EQ (0, std::memcmp (power.data(), expectedPower.data(), length * sizeof (double))) << length;

            table.gridScales (values.data(), power.data(), length);
            ParameterPowers::runtimeGridScales (values.data(), expectedPower.data(), length);
            EXPECT_EQ (0, std::memcmp (power.data(), expectedPower.data(), length * sizeof (double))) << length;

            if (length == values.size())
                break;
        }
    });
}

INSTANTIATE_TEST_SUITE_P (Kernels, FastPath, testing::ValuesIn (kernelCases()),
                          [] (const testing::TestParamInfo<KernelCase>& info)
                          {
                              std::string name = info.index == 0 ? "best_" : "";
                              name += info.param.kernels->name;
                              std::replace (name.begin(), name.end(), '+', '_');
                              return name;
                          });

/** The C runtime's atanf, presented to the check as a vector arctangent. */
const CrusherKernels& runtimeAsOwnArctangent()
{
    static const auto table = []
    {
        auto kernels = CrusherKernels::runtimeMaths();
        kernels.vectorArctangent = true;
        return kernels;
    }();

    return table;
}

TEST (FastPathSelection, StartUpCheckJudgesTheOwnArctangentAndCatchesASmallDefect)
{
#if defined(__x86_64__)
    EXPECT_TRUE (CrusherKernels::arctangentMatchesRuntime (CrusherKernels::sse2()));

    if (const auto* avx2 = CrusherKernels::avx2())
    {
        EXPECT_TRUE (CrusherKernels::arctangentMatchesRuntime (*avx2));
    }

    if (const auto* avx512 = CrusherKernels::avx512())
    {
        EXPECT_TRUE (CrusherKernels::arctangentMatchesRuntime (*avx512));
    }
#endif

    EXPECT_EQ (ownArctangentFitsThisRuntime, CrusherKernels::arctangentMatchesRuntime (CrusherKernels::portable()));

    // One result in 4096 off by one unit in the last place, as a runtime with a slightly
    // different polynomial would be: the check must refuse it. The rest is atanf itself,
    // which the check accepts on every machine.
    ASSERT_TRUE (CrusherKernels::arctangentMatchesRuntime (runtimeAsOwnArctangent()));

    auto defective = runtimeAsOwnArctangent();
    defective.arctangent = [] (const float* input, float* output, size_t numSamples) noexcept
    {
        runtimeAsOwnArctangent().arctangent (input, output, numSamples);

        for (size_t i = 0; i < numSamples; ++i)
            if ((floatBits (input[i]) & 0xfffu) == 0x5a5u && std::isfinite (output[i]))
                output[i] = std::nextafter (output[i], 0.0f);
    };

    EXPECT_FALSE (CrusherKernels::arctangentMatchesRuntime (defective));
}


// The generic vectors' power, with one result in 4096 moved one unit in the last place.
template <auto power, typename Output>
size_t offByOneInEvery4096 (const float* values, Output* output, size_t numValues) noexcept
{
    const auto fallbacks = (CrusherKernels::portable().*power) (values, output, numValues);

    for (size_t i = 0; i < numValues; ++i)
        if ((floatBits (values[i]) & 0xfffu) == 0x5a5u)
            output[i] = std::nextafter (output[i], Output {});

    return fallbacks;
}

TEST (FastPathSelection, StartUpCheckAcceptsTheOwnPowersAndCatchesSmallDefects)
{
#if defined(__x86_64__)
    EXPECT_TRUE (CrusherKernels::powersMatchRuntime (CrusherKernels::sse2()));

    if (const auto* avx2 = CrusherKernels::avx2())
    {
        EXPECT_TRUE (CrusherKernels::powersMatchRuntime (*avx2));
    }

    if (const auto* avx512 = CrusherKernels::avx512())
    {
        EXPECT_TRUE (CrusherKernels::powersMatchRuntime (*avx512));
    }
#endif

    EXPECT_TRUE (CrusherKernels::powersMatchRuntime (CrusherKernels::portable()));

    // One result in 4096 off by one unit in the last place, in each power in turn: the
    // check must refuse each.
    auto drive = CrusherKernels::portable();
    drive.drives = offByOneInEvery4096<&CrusherKernels::drives>;
    auto trim = CrusherKernels::portable();
    trim.trims = offByOneInEvery4096<&CrusherKernels::trims>;
    auto gridScale = CrusherKernels::portable();
    gridScale.gridScales = offByOneInEvery4096<&CrusherKernels::gridScales>;

    EXPECT_FALSE (CrusherKernels::powersMatchRuntime (drive));
    EXPECT_FALSE (CrusherKernels::powersMatchRuntime (trim));
    EXPECT_FALSE (CrusherKernels::powersMatchRuntime (gridScale));
}

TEST (FastPathSelection, TheStageRunsNoOwnArctangentOrPowersThatFailTheCheck)
{
    const auto& best = CrusherKernels::best();

    if (best.vectorArctangent || best.vectorPowers)
    {
        EXPECT_TRUE (CrusherKernels::arctangentMatchesRuntime (best));
        EXPECT_TRUE (CrusherKernels::powersMatchRuntime (best));
    }
    else
    {
        EXPECT_EQ (&best, &CrusherKernels::runtimeMaths());
    }

    EXPECT_EQ (&CrusherStage().getKernels(), &best);
}
} // namespace
