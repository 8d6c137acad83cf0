// Round trips through the static Windows libsndfile in each format the renderer reads or
// writes: the lossless formats give back exactly the samples written, the lossy ones a
// signal of the same rate, length, loudness and pitch. Prints the library's version and the
// formats it knows first, for the log.

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr int sampleRate = 48000;
constexpr int numChannels = 2;
constexpr sf_count_t numFrames = 24000;
constexpr double pi = 3.14159265358979323846;

enum class Samples
{
    integer,
    single,
    twice,
    lossy
};

struct FormatCase
{
    const char* name;
    const char* extension;
    int format;
    Samples samples;
    int bits;          // for integer formats: the bits each sample keeps
    int majorReadBack; // the container the file reads back as
};

struct CloseSoundFile
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};

/** Closed on every way out of a test, so that the scratch folder can be removed. */
using SoundFile = std::unique_ptr<SNDFILE, CloseSoundFile>;

std::ostream& operator<< (std::ostream& out, const FormatCase& format)
{
    return out << format.name;
}

/** A folder of the test run's own, removed with everything in it at the end. */
class ScratchFolder : public testing::Environment
{
public:
    static fs::path path() { return folder; }

    void SetUp() override
    {
        const auto name = "quendrix-sound-files-" + std::to_string (std::random_device()());
        folder = fs::temp_directory_path() / name;
        fs::create_directories (folder);
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

private:
    static inline fs::path folder;
};

/** Full-scale noise kept to the format's bits, beginning with the extremes. */
std::vector<int> integerSignal (int bits)
{
    std::mt19937 random (7);
    std::vector<int> samples ((size_t) (numFrames * numChannels));
    const auto mask = (int) (0xffffffffu << (32 - bits));

    for (auto& sample : samples)
        sample = (int) random() & mask;

    samples[0] = INT32_MAX & mask;
    samples[1] = INT32_MIN;
    samples[2] = 0;
    samples[3] = -1 & mask;
    return samples;
}

template <typename Sample>
std::vector<Sample> floatSignal()
{
    std::mt19937 random (11);
    std::uniform_real_distribution<Sample> noise (-1, 1);
    std::vector<Sample> samples ((size_t) (numFrames * numChannels));

    for (auto& sample : samples)
        sample = noise (random);

    samples[0] = 1;
    samples[1] = -1;
    samples[2] = (Sample) 1.0e-30;
    samples[3] = 0;
    return samples;
}

/** A 440 Hz tone at half scale on the left and a 660 Hz one at quarter scale on the right. */
std::vector<float> toneSignal()
{
    std::vector<float> samples ((size_t) (numFrames * numChannels));

    for (sf_count_t frame = 0; frame < numFrames; ++frame)
    {
        const auto time = (double) frame / sampleRate;
        samples[(size_t) (frame * 2)] = (float) (0.5 * std::sin (2.0 * pi * 440.0 * time));
        samples[(size_t) (frame * 2 + 1)] = (float) (0.25 * std::sin (2.0 * pi * 660.0 * time));
    }

    return samples;
}

sf_count_t write (SNDFILE* file, const std::vector<int>& samples)
{
    return sf_writef_int (file, samples.data(), numFrames);
}

sf_count_t write (SNDFILE* file, const std::vector<float>& samples)
{
    return sf_writef_float (file, samples.data(), numFrames);
}

sf_count_t write (SNDFILE* file, const std::vector<double>& samples)
{
    return sf_writef_double (file, samples.data(), numFrames);
}

sf_count_t read (SNDFILE* file, std::vector<int>& samples, sf_count_t frames)
{
    return sf_readf_int (file, samples.data(), frames);
}

sf_count_t read (SNDFILE* file, std::vector<float>& samples, sf_count_t frames)
{
    return sf_readf_float (file, samples.data(), frames);
}

sf_count_t read (SNDFILE* file, std::vector<double>& samples, sf_count_t frames)
{
    return sf_readf_double (file, samples.data(), frames);
}

/** Writes the samples and closes the file; RF64 as the renderer writes it, which stays a
    WAV file (WAVE_FORMAT_EXTENSIBLE) unless it grows past 4 GiB. */
template <typename Sample>
void writeFile (SoundFile file, const FormatCase& format, const std::vector<Sample>& samples)
{
    if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command (file.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    EXPECT_EQ (write (file.get(), samples), numFrames) << sf_strerror (file.get());
    EXPECT_EQ (sf_close (file.release()), 0);
}

template <typename Sample>
std::vector<Sample> readFile (const SoundFile& file, const SF_INFO& info)
{
    // One frame more than the file says, to see that it ends where it says.
    std::vector<Sample> samples ((size_t) ((info.frames + 1) * info.channels));
    const auto got = read (file.get(), samples, info.frames + 1);
    EXPECT_EQ (got, info.frames);
    samples.resize ((size_t) (got * info.channels));
    return samples;
}

class SoundFileRoundTrip : public testing::TestWithParam<FormatCase>
{
protected:
    fs::path path() const
    {
        return ScratchFolder::path() / (std::string (GetParam().name) + GetParam().extension);
    }

    SoundFile openForWriting()
    {
        SF_INFO info {};
        info.samplerate = sampleRate;
        info.channels = numChannels;
        info.format = GetParam().format;
        EXPECT_TRUE (sf_format_check (&info)) << "libsndfile does not write " << GetParam().name;
        SoundFile file (sf_open (path().string().c_str(), SFM_WRITE, &info));
        EXPECT_NE (file, nullptr) << sf_strerror (nullptr);
        return file;
    }

    SoundFile openForReading (SF_INFO& info)
    {
        SoundFile file (sf_open (path().string().c_str(), SFM_READ, &info));
        EXPECT_NE (file, nullptr) << sf_strerror (nullptr);

        if (file != nullptr)
        {
            EXPECT_EQ (info.format & SF_FORMAT_TYPEMASK, GetParam().majorReadBack);
            EXPECT_EQ (info.format & SF_FORMAT_SUBMASK, GetParam().format & SF_FORMAT_SUBMASK);
            EXPECT_EQ (info.samplerate, sampleRate);
            EXPECT_EQ (info.channels, numChannels);
            // The lossy files too: their headers give the length, and the decoders drop
            // their delay and padding.
            EXPECT_EQ (info.frames, numFrames);
        }

        return file;
    }

    template <typename Sample>
    void expectExact (const std::vector<Sample>& written)
    {
        auto writer = openForWriting();
        ASSERT_NE (writer, nullptr);
        writeFile (std::move (writer), GetParam(), written);

        SF_INFO info {};
        const auto reader = openForReading (info);
        ASSERT_NE (reader, nullptr);
        const auto readBack = readFile<Sample> (reader, info);

        ASSERT_EQ (readBack.size(), written.size());
        EXPECT_EQ (std::memcmp (readBack.data(), written.data(), written.size() * sizeof (Sample)), 0)
            << "the samples read back differ from those written";
    }

    void expectSameTone()
    {
        auto writer = openForWriting();
        ASSERT_NE (writer, nullptr);
        writeFile (std::move (writer), GetParam(), toneSignal());

        SF_INFO info {};
        const auto reader = openForReading (info);
        ASSERT_NE (reader, nullptr);
        const auto readBack = readFile<float> (reader, info);

        // The middle half, away from the codecs' start and end.
        const auto frames = (sf_count_t) readBack.size() / numChannels;
        ASSERT_GT (frames, numFrames / 2);
        const auto first = frames / 4;
        const auto last = frames - frames / 4;
        const double seconds = (double) (last - first) / sampleRate;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const double amplitude = channel == 0 ? 0.5 : 0.25;
            const double frequency = channel == 0 ? 440.0 : 660.0;
            double energy = 0.0;
            int crossings = 0;

            for (auto frame = first; frame < last; ++frame)
            {
                const auto sample = readBack[(size_t) (frame * numChannels + channel)];
                const auto next = readBack[(size_t) ((frame + 1) * numChannels + channel)];
                energy += (double) sample * sample;
                crossings += (sample < 0.0f) != (next < 0.0f) ? 1 : 0;
            }

            const auto rms = std::sqrt (energy / (double) (last - first));
            const auto level = 20.0 * std::log10 (rms / (amplitude / std::sqrt (2.0)));
            EXPECT_NEAR (level, 0.0, 0.5) << "channel " << channel << ": level off by " << level << " dB";
            EXPECT_NEAR (crossings / (2.0 * seconds), frequency, frequency * 0.01) << "channel " << channel;
        }
    }
};

TEST_P (SoundFileRoundTrip, ReadsBackWhatItWrote)
{
    switch (GetParam().samples)
    {
        case Samples::integer:
            expectExact (integerSignal (GetParam().bits));
            break;
        case Samples::single:
            expectExact (floatSignal<float>());
            break;
        case Samples::twice:
            expectExact (floatSignal<double>());
            break;
        case Samples::lossy:
            expectSameTone();
            break;
    }
}

// What the renderer writes (WAV by way of RF64, AIFF, FLAC, Ogg Vorbis) and the other
// containers and encodings it reads.
const FormatCase formats[] = {
    { "WavU8", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, Samples::integer, 8, SF_FORMAT_WAV },
    { "WavPcm16", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Samples::integer, 16, SF_FORMAT_WAV },
    { "WavPcm32", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, Samples::integer, 32, SF_FORMAT_WAV },
    { "WavexPcm24", ".wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, Samples::integer, 24, SF_FORMAT_WAVEX },
    { "Rf64Pcm16", ".wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, Samples::integer, 16, SF_FORMAT_WAVEX },
    { "Rf64Pcm24", ".wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, Samples::integer, 24, SF_FORMAT_WAVEX },
    { "Rf64Float", ".wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, Samples::single, 0, SF_FORMAT_WAVEX },
    { "W64Pcm24", ".w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, Samples::integer, 24, SF_FORMAT_W64 },
    { "W64Double", ".w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, Samples::twice, 0, SF_FORMAT_W64 },
    { "AiffS8", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, Samples::integer, 8, SF_FORMAT_AIFF },
    { "AiffPcm16", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, Samples::integer, 16, SF_FORMAT_AIFF },
    { "AiffPcm24", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, Samples::integer, 24, SF_FORMAT_AIFF },
    { "AiffFloat", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, Samples::single, 0, SF_FORMAT_AIFF },
    { "CafPcm24", ".caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, Samples::integer, 24, SF_FORMAT_CAF },
    { "FlacPcm16", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Samples::integer, 16, SF_FORMAT_FLAC },
    { "FlacPcm24", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, Samples::integer, 24, SF_FORMAT_FLAC },
    { "OggVorbis", ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, Samples::lossy, 0, SF_FORMAT_OGG },
    { "OggOpus", ".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, Samples::lossy, 0, SF_FORMAT_OGG },
    { "Mp3", ".mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, Samples::lossy, 0, SF_FORMAT_MPEG },
};

INSTANTIATE_TEST_SUITE_P (
    Formats, SoundFileRoundTrip, testing::ValuesIn (formats),
    [] (const testing::TestParamInfo<FormatCase>& info) { return std::string (info.param.name); });

// File names reach the library as UTF-16 on Windows; a name outside the ANSI code page
// round trips through sf_wchar_open.
TEST (SoundFileNames, OpensUtf16Names)
{
    const auto path = ScratchFolder::path() / L"\u00fcber-r\u00e9sum\u00e9-\u97f3.flac";
    const auto samples = integerSignal (16);

    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = numChannels;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SoundFile writer (sf_wchar_open (path.wstring().c_str(), SFM_WRITE, &info));
    ASSERT_NE (writer, nullptr) << sf_strerror (nullptr);
    EXPECT_EQ (write (writer.get(), samples), numFrames);
    EXPECT_EQ (sf_close (writer.release()), 0);
    EXPECT_TRUE (fs::exists (path));

    SF_INFO readInfo {};
    const SoundFile reader (sf_wchar_open (path.wstring().c_str(), SFM_READ, &readInfo));
    ASSERT_NE (reader, nullptr) << sf_strerror (nullptr);
    EXPECT_EQ (readFile<int> (reader, readInfo), samples);
}

void printFormats (int countCommand, int infoCommand, const char* heading)
{
    int count = 0;
    sf_command (nullptr, countCommand, &count, sizeof (count));
    std::printf ("%s:", heading);

    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO format {};
        format.format = i;
        sf_command (nullptr, infoCommand, &format, sizeof (format));
        std::printf ("%s %s", i == 0 ? "" : ",", format.name);
    }

    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    std::printf ("%s\n", sf_version_string());
    printFormats (SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR, "containers");
    printFormats (SFC_GET_FORMAT_SUBTYPE_COUNT, SFC_GET_FORMAT_SUBTYPE, "encodings");
    std::fflush (stdout);

    testing::InitGoogleTest (&argc, argv);
    testing::AddGlobalTestEnvironment (new ScratchFolder());
    return RUN_ALL_TESTS();
}
