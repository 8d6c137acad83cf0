/*
 * Checks the processor's three float parameters from the host's side: their identity and ranges,
 * the text they show and accept, the 0.01 grid and clamping of their values, and their arrival in
 * the crusher stage. Values go in normalised from 0 to 1, or as text turned into that form, and
 * are read back in plain units through plainValue. The last test also needs blocks to be
 * processed, since it compares the stage's smoother targets. Every test builds its own processor,
 * so no setting carries over between tests.
 */
#include "common/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <iomanip>

namespace
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float end, defaultValue;
    const char* defaultText;
};

// The order matters, because the test compares entry i with the processor's parameter i. There is
// no start column: every range is expected to begin at 0.
const ExpectedParameter expectedParameters[] = {
    { "bitDepthCrush", "Bit Depth", 100.0f, 0.0f, "0.00" },
    { "bitCrushGain", "Volume", 24.0f, 0.0f, "0.00" },
    { "bitCrushMix", "Mix", 100.0f, 100.0f, "100.00" },
};

TEST (Parameters, ThreeAutomatableFloatsInOrder)
{
    Processor processor;
    const auto& parameters = processor.getParameters();
    // Stops the test here on a wrong count, since the loop below indexes both lists up to 2.
    ASSERT_EQ (parameters.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        // Pointer equality: the value tree and the processor's own list must hand out the same
        // object, not two with equal settings.
        EXPECT_EQ (p, processor.getValueTreeState().getParameter (expected.id));
        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getVersionHint(), 0);
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getName (3), juce::String (expected.name).substring (0, 3));
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_FALSE (p->isDiscrete());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f);
        EXPECT_EQ (range.end, expected.end);
        EXPECT_EQ (range.interval, 0.01f);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_EQ (p->get(), expected.defaultValue);
        // The base class reports the default normalised. As the ranges start at 0, dividing by the
        // end is enough: 100 / 100 = 1 for the mix, 0 / 24 = 0 for the volume.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), expected.defaultValue / expected.end);
        EXPECT_EQ (p->getCurrentValueAsText(), expected.defaultText);
        EXPECT_EQ (plainValue (processor, expected.id), expected.defaultValue);
    }
}

TEST (Parameters, TextsHaveTwoDecimalsAndFollowTheHostsLengthLimit)
{
    Processor processor;
    auto& gain = parameter (processor, ParameterIds::gain);
    auto& mix = parameter (processor, ParameterIds::mix);

    EXPECT_EQ (gain.getText (0.0f, 100), "0.00");
    EXPECT_EQ (gain.getText (0.5f, 100), "12.00");
    EXPECT_EQ (gain.getText (1.0f, 100), "24.00");
    EXPECT_EQ (mix.getText (1.0f, 100), "100.00");
    // The limit cuts characters off the finished text and does not round again, so "100.00" keeps
    // its trailing point.
    EXPECT_EQ (mix.getText (1.0f, 4), "100.");
    EXPECT_EQ (mix.getText (0.3333f, 100), "33.33");
}

TEST (Parameters, TypedTextIsSnappedAndClamped)
{
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
        const char* shown;
    };

    // Numbers past either end clamp to it, a unit after the number is ignored, and text without a
    // number counts as 0. "12.345" lies halfway between two steps and goes up to 12.35.
    const Case cases[] = {
        { ParameterIds::gain, "30", 24.0f, "24.00" },
        { ParameterIds::gain, "-5", 0.0f, "0.00" },
        { ParameterIds::mix, "-5", 0.0f, "0.00" },
        { ParameterIds::bitDepth, "-5", 0.0f, "0.00" },
        { ParameterIds::gain, "12.345", 12.35f, "12.35" },
        { ParameterIds::gain, "12.3 dB", 12.3f, "12.30" },
        { ParameterIds::bitDepth, "66.666 %", 66.67f, "66.67" },
        { ParameterIds::mix, "loud", 0.0f, "0.00" },
        { ParameterIds::bitDepth, "250", 100.0f, "100.00" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " '" << c.text << "'");
        // A new processor per case starts from the defaults. The mix starts at 100, so its rows
        // expecting 0 show that the text really moved it.
        Processor processor;
        auto& p = parameter (processor, c.id);
        p.setValueNotifyingHost (p.getValueForText (c.text));

        EXPECT_FLOAT_EQ (plainValue (processor, c.id), c.plain);
        EXPECT_EQ (p.getCurrentValueAsText(), c.shown);
    }
}

TEST (Parameters, RawValuesSnapToTheGrid)
{
    Processor processor;
    auto& gain = parameter (processor, ParameterIds::gain);

    // A host's normalised value between two steps lands on the nearest step.
    gain.setValueNotifyingHost (0.50021f); // 12.005 dB
    const auto snapped = plainValue (processor, ParameterIds::gain);
    // The grid is start + n x 0.01 in single precision, so 12.01 reads 12.00999928.
    EXPECT_EQ (snapped, 0.01f * std::round (snapped / 0.01f)) << std::setprecision (10) << snapped;
    // 0.50021 x 24 is about 12.005, just past the middle between 12.00 and 12.01. The tolerance is
    // slightly over half a step, which leaves room for single precision.
    EXPECT_NEAR (snapped, 12.005f, 0.0051f);

    // Normalised values outside 0 to 1 must end at the limits of the range.
    gain.setValueNotifyingHost (1.7f);
    EXPECT_EQ (plainValue (processor, ParameterIds::gain), 24.0f);
    gain.setValueNotifyingHost (-0.2f);
    EXPECT_EQ (plainValue (processor, ParameterIds::gain), 0.0f);
}

TEST (Parameters, EveryChangeResendsAllThreeTargets)
{
    Processor processor;
    processor.prepareToPlay (48000.0, 512);
    // 1024 samples outlast the 20 ms ramp, 960 samples at 48 kHz, so the parameter moves below
    // start from settled smoothers.
    processChannels (processor, Channels (2, std::vector<float> (1024, 0.0f)));

    const auto& stage = processor.getCrusherStage();

    // Moves add up over the passes: by the time the mix is set, the other two are at 7 as well.
    // Checking all three targets each time shows that a move neither misses its own target nor
    // disturbs another.
    for (const auto* id : { ParameterIds::bitDepth, ParameterIds::gain, ParameterIds::mix })
    {
        setPlainValue (processor, id, 7.0f);
        processChannels (processor, Channels (2, std::vector<float> (1, 0.0f)));

        EXPECT_EQ (stage.getBitDepthSmoother().getTargetValue(), plainValue (processor, ParameterIds::bitDepth));
        EXPECT_EQ (stage.getGainSmoother().getTargetValue(), plainValue (processor, ParameterIds::gain));
        EXPECT_EQ (stage.getMixSmoother().getTargetValue(), plainValue (processor, ParameterIds::mix));
    }
}
} // namespace
