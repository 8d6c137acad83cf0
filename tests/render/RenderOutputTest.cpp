#include "RenderFixture.h"
#include "RenderReference.h"

#include "common/FloatCompare.h"
#include "common/TestSignals.h"

#include <optional>

namespace
{
std::vector<std::string> settingArguments (const CrushSettings& settings)
{
    return { "--bit-depth", juce::String (settings.bitDepth).toStdString(),
             "--volume",    juce::String (settings.volume).toStdString(),
             "--mix",       juce::String (settings.mix).toStdString() };
}

void append (std::vector<std::string>& arguments, const std::vector<std::string>& more)
{
    arguments.insert (arguments.end(), more.begin(), more.end());
}

struct BitExactCase
{
    const char* name;
    int numChannels;
    double sampleRate;
    int blockSize; // 0: the renderer's default of 512
    bool preroll;
    int inputBits;
    std::optional<CrushSettings> settings; // none: no setting given, the plug-in's defaults
};

/** Names the case in failure messages instead of dumping its bytes. */
void PrintTo (const BitExactCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderBitExact : public RenderFixture, public testing::WithParamInterface<BitExactCase>
{
};

// Each case renders a file long enough to span the 20 ms ramps several times over, through
// the built module, and compares every sample with the reference model of the same instance
// lifecycle. Stereo with ramps running shows any difference in block splitting, because the
// two channels share the ramps within a block.
TEST_P (RenderBitExact, OutputEqualsTheReferenceOfAFreshInstance)
{
    const auto& c = GetParam();
    const auto numSamples = (int) (0.25 * c.sampleRate);
    auto input = testChannels (c.numChannels, numSamples);
    writeAudioFile (file ("in.wav"), input, c.sampleRate, c.inputBits);

    if (c.inputBits != 32)
        input = readAudioFile (file ("in.wav")).channels; // what a 16-bit file holds of the signal

    juce::MemoryBlock inputBytes;
    file ("in.wav").loadFileAsData (inputBytes);

    std::vector<std::string> arguments;

    if (c.settings)
        append (arguments, settingArguments (*c.settings));

    if (c.blockSize != 0)
        append (arguments, { "--block-size", std::to_string (c.blockSize) });

    if (! c.preroll)
        arguments.push_back ("--no-preroll");

    append (arguments, { path ("in.wav"), path ("out.wav") });
    const auto result = render (arguments);

    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_EQ (result.standardError, "") << "no terminal, so no progress bar";
    EXPECT_EQ (result.standardOutput, path ("out.wav") + "\n");

    const auto output = readAudioFile (file ("out.wav"));
    EXPECT_EQ (output.sampleRate, c.sampleRate);
    EXPECT_EQ (output.bitsPerSample, 32);
    EXPECT_TRUE (output.floatingPoint);

    const auto settings = c.settings.value_or (CrushSettings {});
    const auto blockSize = c.blockSize != 0 ? c.blockSize : 512;
    const auto expected = referenceRender (input, c.sampleRate, settings, c.preroll, blockSize);
    EXPECT_TRUE (sameChannels (output.channels, expected));

    if (c.preroll)
    {
        // Settled before the first sample: every channel is crushed with the settings from
        // its first sample on.
        const auto held = asHeldByThePlugin (settings);

        for (size_t channel = 0; channel < input.size(); ++channel)
        {
            const auto crushed = CrusherReference::crushSample (input[channel][0], held.volume, held.mix,
                                                                held.bitDepth);
            EXPECT_TRUE (sameFloat (output.channels[channel][0], crushed));
        }
    }

    juce::MemoryBlock inputBytesAfter;
    file ("in.wav").loadFileAsData (inputBytesAfter);
    EXPECT_TRUE (inputBytesAfter == inputBytes);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderBitExact,
    testing::Values (
        BitExactCase { "MonoPrerollDefaultBlocks", 1, 44100.0, 0, true, 32,
                       CrushSettings { 37.5f, 6.0f, 100.0f } },
        BitExactCase { "StereoPrerollSmallBlocks", 2, 48000.0, 64, true, 32,
                       CrushSettings { 80.0f, 12.5f, 62.5f } },
        BitExactCase { "StereoFreshInsertSingleSamples", 2, 44100.0, 1, false, 32,
                       CrushSettings { 50.0f, 3.0f, 75.0f } },
        BitExactCase { "StereoFreshInsertOddBlocks", 2, 48000.0, 441, false, 32,
                       CrushSettings { 25.0f, 0.0f, 100.0f } },
        BitExactCase { "MonoFreshInsertLargeBlocks", 1, 96000.0, 4096, false, 32,
                       CrushSettings { 100.0f, 24.0f, 50.0f } },
        BitExactCase { "Stereo16BitInputDefaults", 2, 22050.0, 0, false, 16, std::nullopt },
        BitExactCase { "StereoPrerollOffGridValues", 2, 44100.0, 256, true, 32,
                       CrushSettings { 33.333f, 7.777f, 66.666f } }),
    [] (const testing::TestParamInfo<BitExactCase>& info) { return std::string (info.param.name); });

TEST_F (RenderFixture, DemoIsAVoiceLikeStereoSignalThatTheSettingsCrush)
{
    const auto dry = render ({ "--demo", "--mix", "0", path ("dry.wav") });
    const auto crushed = render ({ "--demo", "--bit-depth", "62.5", "--volume", "6", path ("crushed.wav") });
    ASSERT_EQ (dry.exitCode, 0) << dry.standardError;
    ASSERT_EQ (crushed.exitCode, 0) << crushed.standardError;

    // At a mix of 0 the plug-in passes its input through unchanged, so this is the signal.
    const auto signal = readAudioFile (file ("dry.wav"));
    ASSERT_EQ (signal.channels.size(), 2u);
    EXPECT_EQ (signal.sampleRate, 48000.0);
    EXPECT_EQ (signal.channels[0].size(), 4u * 48000u);
    EXPECT_NE (signal.channels[0], signal.channels[1]) << "stereo, not the same signal twice";

    float peak = 0.0f;
    double sumOfSquares = 0.0;

    for (const auto& channel : signal.channels)
    {
        for (auto sample : channel)
        {
            peak = std::max (peak, std::abs (sample));
            sumOfSquares += (double) sample * sample;
        }
    }

    EXPECT_NEAR (peak, 0.5f, 1.0e-6f);
    const auto rms = std::sqrt (sumOfSquares / (2.0 * (double) signal.channels[0].size()));
    EXPECT_GT (rms, 0.05) << "sung, not mostly silence";

    const auto output = readAudioFile (file ("crushed.wav"));
    const auto expected = referenceRender (signal.channels, 48000.0, { 62.5f, 6.0f, 100.0f }, true, 512);
    EXPECT_TRUE (sameChannels (output.channels, expected));

    double differenceSquares = 0.0;

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < output.channels[c].size(); ++i)
            differenceSquares += std::pow ((double) output.channels[c][i] - signal.channels[c][i], 2.0);

    EXPECT_GT (std::sqrt (differenceSquares / sumOfSquares), 0.3) << "the crushing must be plain to hear";
}

/** The stream's sample size, from a FLAC file's first metadata block. */
int flacBitsPerSample (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    return bytes.getSize() < 22 ? 0 : (((data[20] & 1) << 4) | (data[21] >> 4)) + 1;
}

struct FormatCase
{
    const char* name;
    const char* fileName;
    std::vector<std::string> options;
    const char* magic;
    int bitsPerSample; // 0: lossy
};

/** Names the case in failure messages instead of dumping its bytes. */
void PrintTo (const FormatCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderFormats : public RenderFixture, public testing::WithParamInterface<FormatCase>
{
};

// The output's format follows its extension and --bits; integer formats hold the float
// render to within their last bit, Ogg Vorbis to within what a lossy codec keeps.
TEST_P (RenderFormats, OutputHasTheFormatOfItsExtensionAndHoldsTheRender)
{
    const auto& c = GetParam();
    const auto sampleRate = 44100.0;
    Channels input (2, std::vector<float> (11025));

    for (size_t i = 0; i < input[0].size(); ++i)
    {
        input[0][i] = 0.6f * (float) std::sin (0.031 * (double) i);
        input[1][i] = 0.4f * (float) std::sin (0.017 * (double) i + 1.0);
    }

    writeAudioFile (file ("in.wav"), input, sampleRate);

    std::vector<std::string> arguments { "--bit-depth", "50" };
    append (arguments, c.options);
    append (arguments, { path ("in.wav"), path (c.fileName) });
    const auto result = render (arguments);
    ASSERT_EQ (result.exitCode, 0) << result.standardError;

    juce::MemoryBlock bytes;
    file (c.fileName).loadFileAsData (bytes);
    ASSERT_GE (bytes.getSize(), 22u);
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), 4), c.magic);

    auto contents = readAudioFile (file (c.fileName));

    if (contents.channels.empty())
    {
        // FLAC and Ogg Vorbis, which the tests' own JUCE does not read: the renderer copies
        // them back to a float WAV without the plug-in.
        const auto back = render ({ "--no-plugin", path (c.fileName), path ("back.wav") });
        ASSERT_EQ (back.exitCode, 0) << back.standardError;
        contents = readAudioFile (file ("back.wav"));

        if (c.bitsPerSample != 0)
            contents.bitsPerSample = flacBitsPerSample (bytes);
    }
    else
    {
        EXPECT_EQ (contents.floatingPoint, c.bitsPerSample == 32);
    }

    if (c.bitsPerSample != 0)
    {
        EXPECT_EQ (contents.bitsPerSample, c.bitsPerSample);
    }

    EXPECT_EQ (contents.sampleRate, sampleRate);
    ASSERT_EQ (contents.channels.size(), 2u);
    ASSERT_EQ (contents.channels[0].size(), input[0].size());

    const auto expected = referenceRender (input, sampleRate, { 50.0f, 0.0f, 100.0f }, true, 512);
    double errorSquares = 0.0, signalSquares = 0.0;
    float largestError = 0.0f;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (size_t i = 0; i < expected[ch].size(); ++i)
        {
            const auto error = contents.channels[ch][i] - expected[ch][i];
            largestError = std::max (largestError, std::abs (error));
            errorSquares += (double) error * error;
            signalSquares += (double) expected[ch][i] * expected[ch][i];
        }
    }

    if (c.bitsPerSample == 32)
    {
        EXPECT_EQ (largestError, 0.0f);
    }
    else if (c.bitsPerSample != 0)
    {
        EXPECT_LE (largestError, std::ldexp (1.0f, 1 - c.bitsPerSample));
    }
    else
    {
        EXPECT_LT (std::sqrt (errorSquares / signalSquares), 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderFormats,
    testing::Values (FormatCase { "WavDefaultsToFloat", "out.wav", {}, "RIFF", 32 },
                     FormatCase { "Wav16", "out.wav", { "--bits", "16" }, "RIFF", 16 },
                     FormatCase { "Wav24", "out.wav", { "--bits=24" }, "RIFF", 24 },
                     FormatCase { "AiffDefaultsTo24", "out.aiff", {}, "FORM", 24 },
                     FormatCase { "Aif16", "out.aif", { "--bits", "16" }, "FORM", 16 },
                     FormatCase { "FlacDefaultsTo24", "out.flac", {}, "fLaC", 24 },
                     FormatCase { "Flac16", "out.flac", { "--bits", "16" }, "fLaC", 16 },
                     FormatCase { "OggVorbis", "out.ogg", {}, "OggS", 0 }),
    [] (const testing::TestParamInfo<FormatCase>& info) { return std::string (info.param.name); });

// The baseline of the timing in the README: the same reader and writer without the plug-in.
TEST_F (RenderFixture, CopyWithoutThePluginKeepsEverySample)
{
    const auto input = testChannels (2, 20000);
    writeAudioFile (file ("in.wav"), input, 48000.0);

    const auto result = render ({ "--no-plugin", "--block-size", "300", path ("in.wav"), path ("copy.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_TRUE (sameChannels (readAudioFile (file ("copy.wav")).channels, input));
}
} // namespace
