#include "AudioFileBytes.h"
#include "RenderFixture.h"
#include "RenderReference.h"

#include "common/TestSignals.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

#include <sys/mount.h>
#include <sys/resource.h>

namespace
{
using namespace AudioFileBytes;

/** A file of some other program, made the way users meet them. */
using MakeInput = std::function<void (const juce::File&)>;

MakeInput bytesOf (juce::MemoryBlock data)
{
    return [data] (const juce::File& file)
    { ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize())); };
}

juce::MemoryBlock pcm16 (int numFrames)
{
    return samples (sine (numFrames, 16), 2, false);
}

/** A WAV file whose one chunk before "data" claims the given size. */
MakeInput wavWithChunkBeforeData (const char* id, juce::int64 declared)
{
    return bytesOf (wav ({ fmt (1, 1, 48000, 16, 2), riffChunk (id, juce::MemoryBlock (16, true), declared),
                           riffChunk ("data", pcm16 (480)) }));
}

/** Two Ogg Vorbis files of the given channel counts one after the other: a chained file. */
MakeInput chainedOgg (int firstChannels, int secondChannels)
{
    return [=] (const juce::File& file)
    {
        juce::MemoryOutputStream chain;

        for (auto numChannels : { firstChannels, secondChannels })
        {
            const auto section = file.getSiblingFile ("section.ogg");
            ASSERT_TRUE (writeSoundFile (section, testChannels (numChannels, 24000), 48000,
                                         SF_FORMAT_OGG | SF_FORMAT_VORBIS));
            juce::MemoryBlock bytes;
            ASSERT_TRUE (section.loadFileAsData (bytes));
            chain << bytes;
            section.deleteFile();
        }

        ASSERT_TRUE (file.replaceWithData (chain.getData(), chain.getDataSize()));
    };
}

/** A FLAC file of two seconds, cut after the given share of its bytes. */
MakeInput cutFlac (double share)
{
    return [=] (const juce::File& file)
    {
        // Noise within full scale (libsndfile's FLAC writer drops blocks of floats beyond it),
        // so that the file is large enough to cut.
        juce::Random random (1);
        Channels channels (2, std::vector<float> (96000));

        for (auto& channel : channels)
            for (auto& sample : channel)
                sample = 0.5f * (random.nextFloat() - 0.5f);

        ASSERT_TRUE (writeSoundFile (file, channels, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), (size_t) ((double) bytes.getSize() * share)));
    };
}

struct RefusedInputCase
{
    const char* name;
    const char* fileName;
    MakeInput make;
    std::vector<std::string> messageParts;
};

void PrintTo (const RefusedInputCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderRefusedInputs : public RenderFixture, public testing::WithParamInterface<RefusedInputCase>
{
};

// Files that JUCE's readers crashed on, hung on, padded with zeros or turned into noise: each
// is refused within seconds with exit code 3 and one line that says why, and nothing is
// written, also with --force over an existing output.
TEST_P (RenderRefusedInputs, AreRefusedQuicklyWithTheReasonAndWriteNothing)
{
    const auto& c = GetParam();
    c.make (file (c.fileName));
    ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier render"));
    const auto before = snapshot();

    const auto result = runRenderer ({ "--no-plugin", "--force", path (c.fileName), path ("out.wav") },
                                     { { "HOME=" + path ("home") } }, std::chrono::seconds (10));

    ASSERT_NE (result.exitCode, -1) << "still running after 10 s";
    EXPECT_EQ (result.exitCode, 3) << result.standardError;
    EXPECT_TRUE (isOneLine (result.standardError));
    EXPECT_EQ (result.standardError.rfind ("quendrix-render: " + path (c.fileName) + ": ", 0), 0u)
        << result.standardError;

    for (const auto& part : c.messageParts)
        EXPECT_NE (result.standardError.find (part), std::string::npos)
            << "\"" << part << "\" in: " << result.standardError;

    EXPECT_EQ (result.standardOutput, "");
    EXPECT_TRUE (snapshot() == before) << "the folder changed";
}

constexpr juce::int64 nearly2GiB = 0x7ffffff0, nearly4GiB = 0xfffffff0;
const std::string unreadable = "cannot be read (libsndfile: ";

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderRefusedInputs,
    testing::Values (
        // Lengths that lie: a cut file, or sizes far beyond the file.
        RefusedInputCase {
            "TruncatedWav",
            "cut.wav",
            bytesOf (wav ({ fmt (1, 1, 48000, 16, 2), riffChunk ("data", pcm16 (480), 9600) })),
            { "truncated: 480 of 4800 frames" } },
        RefusedInputCase {
            "WavWhoseSizesLie",
            "lies.wav",
            bytesOf (wav ({ fmt (1, 1, 48000, 16, 2), riffChunk ("data", pcm16 (4800), 0x7fffff00) },
                          nearly4GiB)),
            { "truncated: 4800 of 1073741696 frames" } },
        RefusedInputCase {
            "TruncatedAiff",
            "cut.aiff",
            bytesOf (aiff ({ comm (1, 4800, 16, 48000), ssnd (samples (sine (480, 16), 2, true), 9600) })),
            { "truncated: 480 of 4800 frames" } },
        RefusedInputCase {
            "AiffWhoseFrameCountLies",
            "lies.aiff",
            bytesOf (aiff ({ comm (1, 0x7fffffff, 16, 48000), ssnd (samples (sine (480, 16), 2, true)) })),
            { "truncated: 480 of 2147483647 frames" } },
        RefusedInputCase {
            "TruncatedFlac", "cut.flac", cutFlac (0.5), { "truncated: ", " of 96000 frames" } },
        // Chunk sizes near 2^31 and 2^32, which made JUCE spin or allocate gigabytes.
        RefusedInputCase { "ListChunkOfNearly4GiB",
                           "list.wav",
                           bytesOf (wav ({ fmt (1, 1, 48000, 16, 2),
                                           riffChunk ("LIST", juce::MemoryBlock ("INFO", 4), nearly4GiB) })),
                           { unreadable } },
        RefusedInputCase {
            "CueChunkOfNearly2GiB", "cue.wav", wavWithChunkBeforeData ("cue ", nearly2GiB), { unreadable } },
        RefusedInputCase {
            "CueChunkOfNearly4GiB", "cue.wav", wavWithChunkBeforeData ("cue ", nearly4GiB), { unreadable } },
        RefusedInputCase { "SmplChunkOfNearly2GiB",
                           "smpl.wav",
                           wavWithChunkBeforeData ("smpl", nearly2GiB),
                           { unreadable } },
        RefusedInputCase { "SmplChunkOfNearly4GiB",
                           "smpl.wav",
                           wavWithChunkBeforeData ("smpl", nearly4GiB),
                           { unreadable } },
        RefusedInputCase { "BextChunkOfNearly2GiB",
                           "bext.wav",
                           wavWithChunkBeforeData ("bext", nearly2GiB),
                           { unreadable } },
        RefusedInputCase { "BextChunkOfNearly4GiB",
                           "bext.wav",
                           wavWithChunkBeforeData ("bext", nearly4GiB),
                           { unreadable } },
        RefusedInputCase { "InstChunkOfNearly2GiB",
                           "inst.wav",
                           wavWithChunkBeforeData ("inst", nearly2GiB),
                           { unreadable } },
        RefusedInputCase { "InstChunkOfNearly4GiB",
                           "inst.wav",
                           wavWithChunkBeforeData ("inst", nearly4GiB),
                           { unreadable } },
        // Odd formats that came out as silence, NaN or header bytes.
        RefusedInputCase { "FloatTaggedWavOf16Bits",
                           "f16.wav",
                           bytesOf (wav ({ fmt (3, 1, 48000, 16, 2), riffChunk ("data", pcm16 (480)) })),
                           { unreadable } },
        RefusedInputCase { "FloatTaggedWavOf24Bits",
                           "f24.wav",
                           bytesOf (wav ({ fmt (3, 1, 48000, 24, 3),
                                           riffChunk ("data", samples (sine (480, 24), 3, false)) })),
                           { unreadable } },
        RefusedInputCase {
            "AiffWithoutSsnd", "nossnd.aiff", bytesOf (aiff ({ comm (1, 480, 16, 48000) })), { unreadable } },
        RefusedInputCase { "WavWithoutData",
                           "nodata.wav",
                           bytesOf (wav ({ fmt (1, 1, 48000, 16, 2) })),
                           { unreadable, "No 'data' chunk" } },
        // Chained Ogg Vorbis, which crashed JUCE or came out at the wrong layout.
        RefusedInputCase {
            "ChainedOggStereoThenMono", "chain.ogg", chainedOgg (2, 1), { "holds 2 chained Ogg streams" } },
        RefusedInputCase {
            "ChainedOggMonoThenStereo", "chain.ogg", chainedOgg (1, 2), { "holds 2 chained Ogg streams" } }),
    [] (const testing::TestParamInfo<RefusedInputCase>& info) { return std::string (info.param.name); });

struct AcceptedInputCase
{
    const char* name;
    const char* fileName;
    int numChannels;
    std::function<SoundFileIntegers (const juce::File&)> make; // writes the file, returns what it holds
    bool lossy;
};

void PrintTo (const AcceptedInputCase& c, std::ostream* stream)
{
    *stream << c.name;
}

/** Writes the given integers (left-justified) in a format libsndfile writes. */
std::function<SoundFileIntegers (const juce::File&)> written (int format, int numChannels, int bits)
{
    return [=] (const juce::File& file)
    {
        SoundFileIntegers contents { {}, numChannels, 48000, format };

        for (auto value : sine (4000 * numChannels, bits))
            contents.samples.push_back ((int) ((juce::uint32) value << (32 - bits)));

        if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
        {
            EXPECT_TRUE (writeSoundFileIntegers (file, contents));
            return contents;
        }

        // libsndfile scales integers into floats its own way; these floats are the integers' own.
        Channels channels ((size_t) numChannels);

        for (size_t i = 0; i < contents.samples.size(); ++i)
            channels[i % (size_t) numChannels].push_back (
                (float) std::ldexp ((double) contents.samples[i], -31));

        EXPECT_TRUE (writeSoundFile (file, channels, contents.sampleRate, format));
        return contents;
    };
}

/** A hand-made PCM WAV file whose samples have fewer bits than their container. */
std::function<SoundFileIntegers (const juce::File&)> narrowPcm (int bits, int bytesPerSample,
                                                                juce::int64 dataSize)
{
    return [=] (const juce::File& file)
    {
        juce::Array<int> values;
        SoundFileIntegers contents { {}, 1, 48000, 0 };

        for (auto value : sine (960, bits))
        {
            values.add ((int) ((juce::uint32) value << (8 * bytesPerSample - bits)));
            contents.samples.push_back ((int) ((juce::uint32) value << (32 - bits)));
        }

        const auto data = wav ({ fmt (1, 1, 48000, bits, bytesPerSample),
                                 riffChunk ("data", samples (values, bytesPerSample, false), dataSize) },
                               dataSize == trueSize ? trueSize : 0xffffffff);
        EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return contents;
    };
}

class RenderAcceptedInputs : public RenderFixture, public testing::WithParamInterface<AcceptedInputCase>
{
};

// Formats that JUCE read wrongly or not at all: each renders every one of its samples, with
// the value it holds (lossless) or close to it (lossy).
TEST_P (RenderAcceptedInputs, RenderEverySampleTheyHold)
{
    const auto& c = GetParam();
    const auto expected = c.make (file (c.fileName));

    const auto result = render ({ "--no-plugin", path (c.fileName), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_EQ (result.standardError, "");

    const auto output = readSoundFile (file ("out.wav"));
    ASSERT_EQ (output.channels.size(), (size_t) c.numChannels);
    EXPECT_EQ (output.sampleRate, expected.sampleRate);
    ASSERT_EQ (output.channels[0].size() * (size_t) c.numChannels, expected.samples.size());

    double outputSquares = 0.0, signalSquares = 0.0;
    int differences = 0;

    for (size_t i = 0; i < expected.samples.size(); ++i)
    {
        const auto wanted = (float) std::ldexp ((double) expected.samples[i], -31);
        const auto got = output.channels[i % (size_t) c.numChannels][i / (size_t) c.numChannels];
        differences += got != wanted ? 1 : 0;
        outputSquares += std::pow ((double) got, 2.0);
        signalSquares += std::pow ((double) wanted, 2.0);
    }

    if (c.lossy)
        EXPECT_NEAR (std::sqrt (outputSquares / signalSquares), 1.0, 0.1) << "a lossy codec keeps the level";
    else
        EXPECT_EQ (differences, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderAcceptedInputs,
    testing::Values (
        AcceptedInputCase { "Pcm12BitWav", "12.wav", 1, narrowPcm (12, 2, trueSize), false },
        AcceptedInputCase { "Pcm20BitWav", "20.wav", 1, narrowPcm (20, 3, trueSize), false },
        // A WAV file written to a pipe, whose sizes say "unknown": read to its end.
        AcceptedInputCase { "WavOfUnknownLength", "piped.wav", 1, narrowPcm (16, 2, 0xffffffff), false },
        AcceptedInputCase { "Rf64", "in.rf64", 2, written (SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, 24), false },
        AcceptedInputCase { "Wave64", "in.w64", 2, written (SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 16), false },
        AcceptedInputCase { "Caf", "in.caf", 1, written (SF_FORMAT_CAF | SF_FORMAT_PCM_24, 1, 24), false },
        AcceptedInputCase { "AifcFloat", "in.aifc", 2, written (SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 24),
                            false },
        AcceptedInputCase { "Opus", "in.opus", 2, written (SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 16), true },
        AcceptedInputCase { "Mp3", "in.mp3", 2, written (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 16),
                            true }),
    [] (const testing::TestParamInfo<AcceptedInputCase>& info) { return std::string (info.param.name); });

struct OutputCase
{
    const char* name;
    const char* fileName;
    std::vector<std::string> options;
    int format; // what libsndfile reports for the output
};

void PrintTo (const OutputCase& c, std::ostream* stream)
{
    *stream << c.name;
}

const OutputCase wav16 { "Wav16", "out.wav", { "--bits", "16" }, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16 };
const OutputCase wav24 { "Wav24", "out.wav", { "--bits", "24" }, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24 };
const OutputCase wavFloat { "WavFloat", "out.wav", {}, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT };
const OutputCase aiff16 { "Aiff16", "out.aif", { "--bits", "16" }, SF_FORMAT_AIFF | SF_FORMAT_PCM_16 };
const OutputCase aiff24 { "Aiff24", "out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24 };
const OutputCase aiffFloat { "AiffFloat", "out.aiff", { "--bits", "32" }, SF_FORMAT_AIFF | SF_FORMAT_FLOAT };
const OutputCase flac16 { "Flac16", "out.flac", { "--bits", "16" }, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 };
const OutputCase flac24 { "Flac24", "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 };
const OutputCase oggVorbis { "OggVorbis", "out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS };

std::string caseName (const testing::TestParamInfo<OutputCase>& info)
{
    return info.param.name;
}

bool isInteger (int format)
{
    const auto subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;
}

std::vector<std::string> withOptions (std::vector<std::string> options, const std::vector<std::string>& more)
{
    options.insert (options.end(), more.begin(), more.end());
    return options;
}

class RenderIntegerRoundTrip : public RenderFixture, public testing::WithParamInterface<OutputCase>
{
};

// Without the plug-in, and through it at a mix of 0, an integer file written at its own
// format gives back its integers bit for bit, full scale at both ends included.
TEST_P (RenderIntegerRoundTrip, GivesBackEveryInteger)
{
    const auto& c = GetParam();
    const auto bits = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 16 : 24;
    SoundFileIntegers input { {}, 2, 44100, c.format };
    juce::Random random (bits);

    for (int i = 0; i < 2 * 20000; ++i)
    {
        const auto value = i < 4 ? (i % 2 == 0 ? -(1 << (bits - 1)) : (1 << (bits - 1)) - 1)
                                 : random.nextInt ({ -(1 << (bits - 1)), 1 << (bits - 1) });
        input.samples.push_back ((int) ((juce::uint32) value << (32 - bits)));
    }

    const auto inputFile = file (juce::String ("in") + file (c.fileName).getFileExtension());
    ASSERT_TRUE (writeSoundFileIntegers (inputFile, input));

    for (const auto& mode : std::vector<std::vector<std::string>> { { "--no-plugin" }, { "--mix", "0" } })
    {
        const auto result =
            render (withOptions (withOptions (mode, c.options),
                                 { "-f", inputFile.getFullPathName().toStdString(), path (c.fileName) }));
        ASSERT_EQ (result.exitCode, 0) << result.standardError;

        const auto output = readSoundFileIntegers (file (c.fileName));
        EXPECT_EQ (output.format, c.format);
        ASSERT_EQ (output.samples.size(), input.samples.size()) << mode[0];

        int differences = 0;

        for (size_t i = 0; i < input.samples.size(); ++i)
            differences += output.samples[i] != input.samples[i] ? 1 : 0;

        EXPECT_EQ (differences, 0) << mode[0];
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderIntegerRoundTrip,
                          testing::Values (wav16, wav24, aiff16, aiff24, flac16, flac24), caseName);

class RenderClipping : public RenderFixture, public testing::WithParamInterface<OutputCase>
{
};

// An integer output warns once per file of the samples beyond full scale, and holds them at
// full scale; --quiet keeps the warning. Floating-point and Ogg outputs keep them, silently.
TEST_P (RenderClipping, WarnsOnceWithTheCountAndThePeak)
{
    const auto& c = GetParam();
    // Three samples beyond what integers hold (1.0 is one step above the largest), peak 1.5.
    const Channels input { { 0.25f, 1.0f, 1.25f, -1.0f, 0.5f }, { -0.5f, -1.5f, 0.0f, 0.75f, -0.25f } };
    ASSERT_TRUE (writeSoundFile (file ("in.wav"), input, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    const auto result =
        render (withOptions (c.options, { "--quiet", "--no-plugin", path ("in.wav"), path (c.fileName) }));
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_EQ (result.standardOutput, "");

    if (! isInteger (c.format))
    {
        EXPECT_EQ (result.standardError, "");
        return;
    }

    // The hint names what keeps the samples for that format: FLAC has no float samples.
    const auto major = c.format & SF_FORMAT_TYPEMASK;
    const std::string hint = major == SF_FORMAT_FLAC   ? "use a .wav output (32-bit float by default) to keep them"
                             : major == SF_FORMAT_AIFF ? "use --bits 32 or a .wav output to keep them"
                                                       : "use --bits 32 to keep them";
    EXPECT_EQ (result.standardError,
               "quendrix-render: " + path (c.fileName) + ": 3 samples clipped at full scale (peak +3.52 dBFS); "
                   + hint + "\n");

    // Interleaved: 1.0, -1.5 and 1.25 clip; -1.0 is the lowest integer itself.
    const auto output = readSoundFileIntegers (file (c.fileName));
    ASSERT_EQ (output.samples.size(), 10u);
    const auto step = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 1 << 16 : 1 << 8;
    const auto top = std::numeric_limits<int>::max() - (step - 1), bottom = std::numeric_limits<int>::min();
    EXPECT_EQ (output.samples[2], top);
    EXPECT_EQ (output.samples[3], bottom);
    EXPECT_EQ (output.samples[4], top);
    EXPECT_EQ (output.samples[6], bottom);
    EXPECT_EQ (output.samples[0], 1 << 29) << "0.25, untouched";
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderClipping,
                          testing::Values (wav16, wav24, wavFloat, aiff16, aiff24, aiffFloat, flac16, flac24,
                                           oggVorbis),
                          caseName);

// Through the plug-in, whose output reaches +5.8 dBFS by design: the warning counts exactly
// the samples of the reference render that a 24-bit FLAC file cannot hold.
TEST_F (RenderFixture, ClippingWarningCountsTheCrushedSamplesBeyondFullScale)
{
    const auto dry = render ({ "--demo", "--mix", "0", path ("dry.wav") });
    ASSERT_EQ (dry.exitCode, 0) << dry.standardError;
    const auto crushed = render ({ "--demo", "--bit-depth", "30", "--volume", "9", path ("crushed.flac") });
    ASSERT_EQ (crushed.exitCode, 0) << crushed.standardError;

    const auto expected = referenceRender (readAudioFile (file ("dry.wav")).channels, 48000.0,
                                           { 30.0f, 9.0f, 100.0f }, true, 512);
    int clipped = 0;
    float peak = 0.0f;

    for (const auto& channel : expected)
    {
        for (auto sample : channel)
        {
            const auto rounded = std::nearbyint (std::ldexp ((double) sample, 23));
            clipped += rounded > std::ldexp (1.0, 23) - 1.0 || rounded < -std::ldexp (1.0, 23) ? 1 : 0;
            peak = std::max (peak, std::abs (sample));
        }
    }

    ASSERT_GT (clipped, 0);
    EXPECT_EQ (crushed.standardError,
               "quendrix-render: " + path ("crushed.flac") + ": " + std::to_string (clipped)
                   + " samples clipped at full scale (peak "
                   + juce::String::formatted ("%+.2f", juce::Decibels::gainToDecibels (peak)).toStdString()
                   + " dBFS); use a .wav output (32-bit float by default) to keep them\n");
}
/** A signal on the 24-bit grid within full scale, which every format and program holds. */
Channels gridSignal (int numSamples)
{
    juce::Random random (3);
    Channels channels (2, std::vector<float> ((size_t) numSamples));

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        const auto tone = 0.6 * std::sin (0.013 * (double) i);
        channels[0][i] = (float) std::ldexp (std::round (std::ldexp (tone, 23)), -23);
        channels[1][i] = (float) std::ldexp ((double) random.nextInt ({ -7000000, 7000000 }), -23);
    }

    return channels;
}

/** Limits the size of the files that this process and the programs it starts may write. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~ScopedFileSizeLimit() { setrlimit (RLIMIT_FSIZE, &previous); }

private:
    rlimit previous {};
};

struct FullDiskCase
{
    const char* name;
    OutputCase output;
    double share; // of the complete file's size that may be written; 1: all but its last byte
};

void PrintTo (const FullDiskCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderFullDisk : public RenderFixture, public testing::WithParamInterface<FullDiskCase>
{
};

// A write that fails, at the header, in the middle or at the very last byte, ends the render
// with exit code 4 and the reason, and leaves the earlier output as it was and no temporary
// file. The limit is a file-size limit, which any user may set, so it runs everywhere.
TEST_P (RenderFullDisk, FailsWithTheReasonAndKeepsTheOldOutput)
{
    const auto& c = GetParam();
    ASSERT_TRUE (
        writeSoundFile (file ("in.wav"), gridSignal (48000), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const auto outputName = juce::String ("complete") + file (c.output.fileName).getFileExtension();
    const auto complete =
        render (withOptions (c.output.options, { "--no-plugin", path ("in.wav"), path (outputName) }));
    ASSERT_EQ (complete.exitCode, 0) << complete.standardError;
    const auto size = (rlim_t) file (outputName).getSize();
    const auto limit = c.share >= 1.0 ? size - 1 : (rlim_t) ((double) size * c.share);

    ASSERT_TRUE (file (c.output.fileName).replaceWithText ("an earlier render"));
    const auto before = snapshot();

    const auto result = [&]
    {
        const ScopedFileSizeLimit limited (limit);
        return render (withOptions (c.output.options,
                                    { "--no-plugin", "--force", path ("in.wav"), path (c.output.fileName) }));
    }();

    EXPECT_EQ (result.exitCode, 4) << result.standardError;
    EXPECT_TRUE (isOneLine (result.standardError));
    EXPECT_EQ (result.standardError.rfind ("quendrix-render: " + path (c.output.fileName) + ": ", 0), 0u)
        << result.standardError;
    EXPECT_EQ (result.standardOutput, "");
    EXPECT_TRUE (snapshot() == before) << "the folder changed: " << result.standardError;
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderFullDisk,
                          testing::Values (FullDiskCase { "Wav16AtTheHeader", wav16, 0.01 },
                                           FullDiskCase { "Wav16InTheMiddle", wav16, 0.5 },
                                           FullDiskCase { "Wav16AtTheLastByte", wav16, 1.0 },
                                           FullDiskCase { "WavFloatAtTheLastByte", wavFloat, 1.0 },
                                           FullDiskCase { "Aiff24InTheMiddle", aiff24, 0.5 },
                                           FullDiskCase { "Aiff24AtTheLastByte", aiff24, 1.0 },
                                           FullDiskCase { "Flac24InTheMiddle", flac24, 0.5 },
                                           FullDiskCase { "Flac24AtTheLastByte", flac24, 1.0 },
                                           FullDiskCase { "OggVorbisAtTheLastByte", oggVorbis, 1.0 }),
                          [] (const testing::TestParamInfo<FullDiskCase>& info)
                          { return std::string (info.param.name); });

// A write that fails while the input is still being read and crushed, on other threads
// than the writer's, ends that job at once and cleanly: the reason, no temporary file, the
// earlier output as it was; the other job of the batch is still rendered.
TEST_F (RenderFixture, AWriteFailingWhileTheInputIsStillReadEndsOnlyThatJob)
{
    ASSERT_TRUE (file ("in").createDirectory());
    ASSERT_TRUE (file ("out").createDirectory());
    // Twenty seconds of stereo floats, 7.7 MB, against a limit of 1 MB: the writer fails
    // at its second write, with most of the input still to read.
    ASSERT_TRUE (writeSoundFile (file ("in/long.wav"), gridSignal (20 * 48000), 48000,
                                 SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_TRUE (writeSoundFile (file ("in/short.wav"), gridSignal (4800), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_TRUE (file ("out/long.wav").replaceWithText ("an earlier render"));

    const auto result = [&]
    {
        const ScopedFileSizeLimit limited (1 << 20);
        return render ({ "--plugin", moduleBundle().getFullPathName().toStdString(), "--force", "-j", "2", "-o",
                         path ("out"), path ("in/long.wav"), path ("in/short.wav") });
    }();

    EXPECT_EQ (result.exitCode, 4) << result.standardError;
    EXPECT_TRUE (isOneLine (result.standardError)) << result.standardError;
    EXPECT_NE (result.standardError.find (path ("out/long.wav") + ": writing failed at frame "), std::string::npos)
        << result.standardError;
    EXPECT_EQ (file ("out/long.wav").loadFileAsString(), "an earlier render");
    EXPECT_GT (file ("out/short.wav").getSize(), 4800 * 8);
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

// A real full disk: a file system of 1 MiB, which needs the rights to mount one.
TEST_F (RenderFixture, FullFileSystemFailsAndKeepsTheOldOutput)
{
    const auto disk = file ("disk");
    ASSERT_TRUE (disk.createDirectory());

    if (mount ("tmpfs", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror (errno);

    const juce::ScopeGuard unmount { [&] { umount2 (disk.getFullPathName().toRawUTF8(), MNT_DETACH); } };

    // Four seconds of stereo floats: 1.5 MB.
    ASSERT_TRUE (
        writeSoundFile (file ("in.wav"), gridSignal (4 * 48000), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_TRUE (disk.getChildFile ("out.wav").replaceWithText ("an earlier render"));
    const auto before = snapshot();

    const auto result = render ({ "--no-plugin", "--force", path ("in.wav"), path ("disk/out.wav") });

    EXPECT_EQ (result.exitCode, 4) << result.standardError;
    EXPECT_TRUE (isOneLine (result.standardError));
    EXPECT_NE (result.standardError.find ("No space left on device"), std::string::npos)
        << result.standardError;
    EXPECT_TRUE (snapshot() == before) << "the folder changed";
}

/** What another program decodes the file to: interleaved floats on its stdout. */
std::vector<float> decodedBy (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    juce::MemoryOutputStream bytes;
    char chunk[65536];

    for (;;)
    {
        const auto count = process.readProcessOutput (chunk, (int) sizeof (chunk));

        if (count <= 0)
            break;

        bytes.write (chunk, (size_t) count);
    }

    process.waitForProcessToFinish (10000);
    std::vector<float> samples (bytes.getDataSize() / sizeof (float));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

class RenderForOtherPrograms : public RenderFixture, public testing::WithParamInterface<OutputCase>
{
};

// sox and FFmpeg read every output format back with the samples the renderer wrote (for
// Ogg Vorbis: its length and level, which decoders may round differently).
TEST_P (RenderForOtherPrograms, SoxAndFfmpegReadTheSameSamples)
{
    const auto& c = GetParam();
    ASSERT_TRUE (
        writeSoundFile (file ("in.wav"), gridSignal (20000), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    const auto result =
        render (withOptions (c.options, { "--no-plugin", path ("in.wav"), path (c.fileName) }));
    ASSERT_EQ (result.exitCode, 0) << result.standardError;

    const auto written = readSoundFile (file (c.fileName));
    ASSERT_EQ (written.channels.size(), 2u);
    std::vector<float> expected;

    for (size_t i = 0; i < written.channels[0].size(); ++i)
        for (const auto& channel : written.channels)
            expected.push_back (channel[i]);

    const auto name = juce::String (path (c.fileName));

    for (const auto& command :
         { juce::StringArray { "sox", name, "-t", "f32", "-" },
           juce::StringArray { "ffmpeg", "-v", "error", "-i", name, "-f", "f32le", "-" } })
    {
        const auto decoded = decodedBy (command);
        ASSERT_EQ (decoded.size(), expected.size()) << command[0];

        if ((c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS)
        {
            EXPECT_TRUE (decoded == expected) << command[0];
            continue;
        }

        double decodedSquares = 0.0, expectedSquares = 0.0;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            decodedSquares += (double) decoded[i] * decoded[i];
            expectedSquares += (double) expected[i] * expected[i];
        }

        EXPECT_NEAR (std::sqrt (decodedSquares / expectedSquares), 1.0, 0.02) << command[0];
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderForOtherPrograms,
                          testing::Values (wav16, wav24, wavFloat, aiff16, aiff24, aiffFloat, flac16, flac24,
                                           oggVorbis),
                          caseName);
} // namespace
