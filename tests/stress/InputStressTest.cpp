#include "StressHarness.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using namespace Stress;

enum class Kind
{
    finite,
    nan,
    positiveInfinity,
    negativeInfinity
};

struct Special
{
    float value;
    Kind kind;
};

float fromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// An odd number of values, so that in a block that cycles through them each one meets
// every lane of the vector kernels and the zero-padded tail.
std::vector<Special> specialValues()
{
    const auto inf = std::numeric_limits<float>::infinity();

    std::vector<Special> values = {
        // Not a number: quiet, negative, signalling, with a payload.
        { std::numeric_limits<float>::quiet_NaN(), Kind::nan },
        { -std::numeric_limits<float>::quiet_NaN(), Kind::nan },
        { fromBits (0x7f800001u), Kind::nan },
        { fromBits (0xffc12345u), Kind::nan },
        { inf, Kind::positiveInfinity },
        { -inf, Kind::negativeInfinity },
        // Huge: the drive overflows some of these to infinity inside the clipper.
        { FLT_MAX, Kind::finite },
        { -FLT_MAX, Kind::finite },
        { 1.0e38f, Kind::finite },
        { -3.0e37f, Kind::finite },
        { 1.0e30f, Kind::finite },
        { -1.0e20f, Kind::finite },
        { 3.3554432e7f, Kind::finite }, // 2^25, where the arctangent turns constant
        { -65536.0f, Kind::finite },
        // Subnormal, and the smallest normal numbers around them.
        { std::numeric_limits<float>::denorm_min(), Kind::finite },
        { -std::numeric_limits<float>::denorm_min(), Kind::finite },
        { 1.0e-40f, Kind::finite },
        { -5.0e-39f, Kind::finite },
        { fromBits (0x007fffffu), Kind::finite },
        { FLT_MIN, Kind::finite },
        { -FLT_MIN, Kind::finite },
        { 2.44140625e-4f, Kind::finite }, // 2^-12, where the arctangent stops returning x
        // Zeros and ordinary samples.
        { 0.0f, Kind::finite },
        { -0.0f, Kind::finite },
        { 0.5f, Kind::finite },
        { -0.999f, Kind::finite },
        { 1.0f, Kind::finite },
    };

    return values;
}

/** Why an output sample breaks the rule for its input, or nullptr. While a smoother moves
    the mix of a sample is not known here, so an infinity may then come out as itself or,
    where the mix has reached 100 %, as NaN. */
const char* ruleBroken (const Special& input, float output, bool ramping, float mixPercent)
{
    switch (input.kind)
    {
        case Kind::finite:
        {
            if (! std::isfinite (output))
                return "finite input gave a non-finite output";

            // Crushed part within +-2 of the clipper, dry part the input: the blend lies
            // between them, give or take the final rounding.
            const auto bound = std::max (2.0f, std::abs (input.value)) * 1.00001f;
            return std::abs (output) <= bound ? nullptr : "output beyond both the clipper and the input";
        }

        case Kind::nan:
            return std::isnan (output) ? nullptr : "NaN input did not give NaN";

        case Kind::positiveInfinity:
        case Kind::negativeInfinity:
        {
            const auto expected = input.value;

            if (ramping)
                return output == expected || std::isnan (output) ? nullptr : "infinity became a number";

            if (mixPercent < 100.0f)
                return output == expected ? nullptr : "infinity below 100 % mix did not come out as itself";

            return std::isnan (output) ? nullptr : "infinity at 100 % mix did not give NaN";
        }
    }

    return nullptr;
}

/** Every combination of the corners and some inner values, then every value on each
    parameter's 0.01 grid with the other two at their ends. */
std::vector<std::array<float, 3>> everySetting()
{
    const float depths[] = { 0.0f,  0.01f, 1.0f,  6.25f,  12.5f,  33.33f,
                             50.0f, 62.5f, 87.5f, 93.75f, 99.99f, 100.0f };
    const float gains[] = { 0.0f, 0.01f, 3.0f, 6.0f, 12.0f, 23.99f, 24.0f };
    const float mixes[] = { 0.0f, 0.01f, 1.0f, 50.0f, 99.0f, 99.99f, 100.0f };

    std::vector<std::array<float, 3>> settings;

    for (auto depth : depths)
        for (auto gain : gains)
            for (auto mix : mixes)
                settings.push_back ({ depth, gain, mix });

    for (int step = 0; step <= 10000; ++step)
    {
        const auto percent = (float) step * 0.01f;
        settings.push_back ({ percent, 24.0f, 100.0f });
        settings.push_back ({ percent, 0.0f, 50.0f });
        settings.push_back ({ 100.0f, 24.0f, percent });
        settings.push_back ({ 0.0f, 0.0f, percent });
    }

    for (int step = 0; step <= 2400; ++step)
    {
        const auto decibels = (float) step * 0.01f;
        settings.push_back ({ 100.0f, decibels, 99.99f });
        settings.push_back ({ 50.0f, decibels, 100.0f });
    }

    return settings;
}

// NaN, infinities, subnormals and huge values through the processor at every setting,
// first while the smoothers ramp to it and then steady. Under UndefinedBehaviorSanitizer
// no conversion or arithmetic may be undefined; everywhere, finite input gives finite
// output, NaN stays NaN, and an infinity comes out as itself while the mix is below 100 %
// and as NaN at exactly 100 %, where the dry weight 0 meets it.
TEST (InputStress, NonFiniteSubnormalAndHugeSamplesAtEverySetting)
{
    const auto specials = specialValues();
    ASSERT_EQ (specials.size() % 2, 1u);

    constexpr double sampleRate = 8000.0; // ramps of 160 samples
    constexpr int rampBlock = 200;
    const auto steadyBlock = (int) specials.size() * 8 + 5;

    Processor processor;
    processor.prepareToPlay (sampleRate, 512);
    const auto& stage = processor.getCrusherStage();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int failures = 0;

    // The right channel runs through the values in another phase, so that the two
    // channels put different values into the same lanes.
    const auto inputAt = [&specials] (int channel, int i) -> const Special&
    { return specials[(size_t) (i + channel * 5) % specials.size()]; };

    for (const auto& setting : everySetting())
    {
        for (int p = 0; p < 3; ++p)
            setPlainValue (processor, parameterIds[p], setting[(size_t) p]);

        const auto mix = plainValue (processor, ParameterIds::mix);

        for (const bool ramping : { true, false })
        {
            const auto numSamples = ramping ? rampBlock : steadyBlock;
            buffer.setSize (2, numSamples, false, false, true);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (c, i, inputAt (c, i).value);

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto& input = inputAt (c, i);
                    const auto output = buffer.getSample (c, i);
                    const auto* broken = ruleBroken (input, output, ramping, mix);

                    // The first few are enough to see what went wrong.
                    if (broken != nullptr && ++failures <= 20)
                        ADD_FAILURE() << broken << ": " << input.value << " (0x" << std::hex
                                      << floatBits (input.value) << std::dec << ") gave " << output
                                      << " at bit depth " << setting[0] << " %, volume " << setting[1]
                                      << " dB, mix " << setting[2] << " %, "
                                      << (ramping ? "ramping" : "steady") << ", channel " << c << " sample " << i;
                }
            }

            if (ramping)
            {
                ASSERT_FALSE (stage.getBitDepthSmoother().isSmoothing() || stage.getGainSmoother().isSmoothing()
                              || stage.getMixSmoother().isSmoothing())
                    << "the ramps must be over before the steady block";
            }
        }
    }

    EXPECT_EQ (failures, 0);
}
} // namespace
