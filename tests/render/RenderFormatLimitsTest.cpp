#include "AudioFileBytes.h"
#include "RenderFixture.h"

#include "common/TestSignals.h"

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

// What an output format can hold: NaN and infinity, no frames at all, a sample rate, a
// size. Each is found before the first byte, or written as the format allows, with a
// message that names the limit and the way out.

namespace
{
/** A stereo float input of 4800 frames with two NaNs and two infinities in it. */
Channels nonFiniteInput()
{
    auto channels = testChannels (2, 4800);
    channels[0][100] = std::numeric_limits<float>::quiet_NaN();
    channels[1][200] = std::numeric_limits<float>::infinity();
    channels[0][4000] = -std::numeric_limits<float>::infinity();
    channels[1][4799] = std::numeric_limits<float>::quiet_NaN();
    return channels;
}

int countNonFinite (const Channels& channels)
{
    int count = 0;

    for (const auto& channel : channels)
        for (auto sample : channel)
            count += std::isfinite (sample) ? 0 : 1;

    return count;
}

struct NonFiniteCase
{
    const char* output;
    std::vector<std::string> options;
    bool kept;
};

class RenderNonFinite : public RenderFixture, public testing::WithParamInterface<NonFiniteCase>
{
};

// At Mix 100 % the crusher turns each non-finite input sample into a non-finite output
// sample, by design; by default the output gets 0 there and a warning with both counts,
// and no encoder ever sees one (one NaN made seconds of loud noise in Ogg Vorbis).
TEST_P (RenderNonFinite, AreWrittenAsZeroWithTheCountsOrKeptInFloatOutputs)
{
    const auto& param = GetParam();
    ASSERT_TRUE (writeSoundFile (file ("in.wav"), nonFiniteInput(), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    std::vector<std::string> arguments { "--mix", "100", "--bit-depth", "30" };
    arguments.insert (arguments.end(), param.options.begin(), param.options.end());
    arguments.insert (arguments.end(), { path ("in.wav"), path (param.output) });
    const auto result = render (arguments);

    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    const auto expected = param.kept ? "4 non-finite samples (NaN or infinity) kept as they are (the input held 4)"
                                     : "4 non-finite samples (NaN or infinity) written as 0 (the input held 4)";
    EXPECT_NE (result.standardError.find (expected), std::string::npos) << result.standardError;
    EXPECT_EQ (result.standardError.find ("non-finite samples"), result.standardError.rfind ("non-finite samples"))
        << "one warning: " << result.standardError;

    const auto written = readSoundFile (file (param.output));
    ASSERT_EQ (written.channels.size(), 2u);
    EXPECT_EQ (countNonFinite (written.channels), param.kept ? 4 : 0);

    // Lossy or not, nothing is far above the crusher's own peak of about 1.94.
    for (const auto& channel : written.channels)
    {
        for (auto sample : channel)
        {
            if (std::isfinite (sample))
            {
                EXPECT_LT (std::abs (sample), 2.5f);
            }
        }
    }

    if (! param.kept && ! juce::String (param.output).endsWith (".ogg"))
    {
        EXPECT_EQ (written.channels[0][100], 0.0f);
        EXPECT_EQ (written.channels[1][200], 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Formats, RenderNonFinite,
    testing::Values (NonFiniteCase { "out.wav", {}, false }, NonFiniteCase { "out.aiff", {}, false },
                     NonFiniteCase { "out.flac", {}, false }, NonFiniteCase { "out.ogg", {}, false },
                     NonFiniteCase { "out16.wav", { "--bits", "16" }, false },
                     NonFiniteCase { "kept.wav", { "--keep-non-finite" }, true },
                     NonFiniteCase { "kept.aiff", { "--keep-non-finite", "--bits", "32" }, true }),
    [] (const auto& info) { return juce::File::createFileWithoutCheckingPath (info.param.output)
                                       .getFileNameWithoutExtension().toStdString()
                                   + "_" + juce::File::createFileWithoutCheckingPath (info.param.output)
                                               .getFileExtension().substring (1).toStdString(); });

TEST_F (RenderFixture, KeepingNonFiniteSamplesIsRefusedForAnOutputThatCannotHoldThem)
{
    ASSERT_TRUE (writeSoundFile (file ("in.wav"), nonFiniteInput(), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    for (const auto* output : { "@out.flac", "@out.ogg" })
        expectRefusal ({ "--keep-non-finite", "@in.wav", output }, 4,
                       { output, "--keep-non-finite needs a floating-point output" });

    expectRefusal ({ "--keep-non-finite", "--bits", "24", "@in.wav", "@out.wav" }, 4,
                   { "@out.wav", "--keep-non-finite needs a floating-point output" });
}

class RenderEmptyInput : public RenderFixture, public testing::WithParamInterface<const char*>
{
};

// A FLAC output of no frames failed its read-back ("Format not recognised", exit 4), though
// an empty FLAC file is valid: every format gets a file that reads back as 0 frames.
TEST_P (RenderEmptyInput, WritesAValidEmptyFile)
{
    ASSERT_TRUE (writeSoundFile (file ("in.wav"), Channels (2), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const auto output = juce::String ("out.") + GetParam();
    const auto result = render ({ path ("in.wav"), path (output) });

    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_EQ (result.standardError, "");

    SF_INFO info {};
    const auto handle = openSoundFile (file (output), SFM_READ, info);
    ASSERT_NE (handle, nullptr) << sf_strerror (nullptr);
    float frame[2] {};
    EXPECT_EQ (sf_readf_float (handle.get(), frame, 1), 0); // FLAC's STREAMINFO says 0: "not known"
    EXPECT_EQ (sf_error (handle.get()), SF_ERR_NO_ERROR);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.samplerate, 44100);
}

INSTANTIATE_TEST_SUITE_P (Formats, RenderEmptyInput, testing::Values ("wav", "aiff", "flac", "ogg"));

/** A 16-bit WAV header for the given rate, channels and frames, with the data left sparse:
    the plan reads only the header. */
void writeSparseWav (const juce::File& file, int sampleRate, int numChannels, juce::int64 numFrames)
{
    using namespace AudioFileBytes;
    const auto dataBytes = numFrames * numChannels * 2;
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (juce::uint32) (dataBytes + 36));
    header.write ("WAVE", 4);
    header << fmt (1, numChannels, sampleRate, 16, 2);
    header.write ("data", 4);
    header.writeInt ((int) (juce::uint32) dataBytes);

    ASSERT_TRUE (file.replaceWithData (header.getData(), header.getDataSize()));
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.getDataSize() + (size_t) dataBytes)), 0);
}

struct LimitCase
{
    const char* name;
    int sampleRate, numChannels;
    juce::int64 numFrames;
    const char* output;
    std::vector<std::string> message;
};

class RenderFormatLimits : public RenderFixture, public testing::WithParamInterface<LimitCase>
{
};

// Found too late before, with messages that pointed nowhere: "writing failed at frame 0
// (Format not recognised)" for 352.8 kHz Vorbis, and for AIFF past 4 GiB "reads back as
// 4172117 of 720000000 frames (disk full?)" after 4.3 GB had been written.
TEST_P (RenderFormatLimits, AreRefusedInThePlanWithTheLimitAndTheWayOut)
{
    const auto& param = GetParam();
    writeSparseWav (file ("in.wav"), param.sampleRate, param.numChannels, param.numFrames);
    const auto result = render ({ path ("in.wav"), path (param.output) });

    // Not the fixture's expectRefusal, which would read the sparse gigabytes of the input.
    EXPECT_EQ (result.exitCode, 4) << result.standardError;
    EXPECT_TRUE (isOneLine (result.standardError));
    EXPECT_NE (result.standardError.find (path (param.output) + ": "), std::string::npos) << result.standardError;

    for (const auto& part : param.message)
        EXPECT_NE (result.standardError.find (part), std::string::npos) << part << " in: " << result.standardError;

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only the input";
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderFormatLimits,
    testing::Values (
        LimitCase { "VorbisRate", 352800, 2, 4800, "out.ogg",
                    { "Ogg Vorbis takes sample rates up to 200000 Hz, not 352800 Hz", "use a .flac" } },
        LimitCase { "FlacRate", 705600, 1, 4800, "out.flac",
                    { "FLAC takes sample rates up to 655350 Hz, not 705600 Hz", "use a .wav output" } },
        LimitCase { "AiffSize", 48000, 2, 1000000000, "out.aiff",
                    { "an AIFF file holds at most 4 GiB of samples", "use a .wav output (RF64) for more than 4 GiB" } }),
    [] (const auto& info) { return std::string (info.param.name); });

// The same rates where the formats take them.
TEST_F (RenderFixture, RatesAtTheFormatsLimitsAreRendered)
{
    for (const auto& [rate, output] : { std::pair { 200000, "out.ogg" }, std::pair { 655350, "out.flac" } })
    {
        ASSERT_TRUE (writeSoundFile (file ("in.wav"), testChannels (1, 2000), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        const auto result = render ({ "--force", path ("in.wav"), path (output) });
        EXPECT_EQ (result.exitCode, 0) << output << ": " << result.standardError;
    }
}
} // namespace
