#include "SoundFileReader.h"

#include "SoundFileError.h"
#include "SystemFiles.h"

#include <ogg/ogg.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace
{
RenderFailure inputError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::input, file.getFullPathName() + ": " + reason };
}

bool isReadFormat (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_W64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_CAF:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG:
            return true;
        default:
            return false;
    }
}

/** The sample size an AIFF file's COMM chunk gives, or -1: libsndfile refuses sizes it has
    no code for without saying which size it met. */
int aiffSampleSize (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || in.readIntBigEndian() != (int) juce::ByteOrder::bigEndianInt ("FORM"))
        return -1;

    in.skipNextBytes (8);

    while (! in.isExhausted())
    {
        const auto id = in.readIntBigEndian();
        const auto size = (juce::int64) (juce::uint32) in.readIntBigEndian();

        if (id == (int) juce::ByteOrder::bigEndianInt ("COMM"))
        {
            in.skipNextBytes (6);
            return in.readShortBigEndian();
        }

        if (! in.setPosition (in.getPosition() + size + (size & 1)))
            return -1;
    }

    return -1;
}

/** The number in a log line such as "data : 9600 (should be 960)" after the given text,
    or -1. The log quotes the file's own bytes (tags, comments), so it is read as bytes and
    never handed to juce::String, which takes any text for valid UTF-8. */
long long numberAfter (const std::string& line, const char* text)
{
    const auto found = line.find (text);

    if (found == std::string::npos)
        return -1;

    return std::strtoll (line.c_str() + found + std::strlen (text), nullptr, 10);
}

/** The length a WAV or AIFF header declares, where it is more than the file holds: libsndfile
    then reads the frames really present and says so only in its log. */
juce::int64 declaredLengthFromLog (SNDFILE* handle, juce::int64 frames)
{
    char log[16384] {};
    sf_command (handle, SFC_GET_LOG_INFO, log, (int) sizeof (log) - 1);
    std::istringstream lines (log);

    for (std::string line; std::getline (lines, line);)
    {
        if (const auto declaredFrames = numberAfter (line, "Frame count read from 'COMM' chunk (");
            declaredFrames >= 0)
            return declaredFrames;

        if (line.rfind ("data : ", 0) == 0 && line.find ("(should be ") != std::string::npos)
        {
            const auto declaredBytes = numberAfter (line, "data : ");
            const auto presentBytes = numberAfter (line, "(should be ");

            // 0 and 0xFFFFFFFF stand for "unknown" in files written to a pipe.
            if (declaredBytes == 0 || declaredBytes == 0xFFFFFFFF || presentBytes <= 0)
                continue;

            return (juce::int64) ((double) declaredBytes / (double) presentBytes * (double) frames);
        }
    }

    return frames;
}

/** The logical streams an Ogg file holds one after the other: libsndfile reads only the
    first of a chained file and says nothing of the rest. */
int countOggStreams (const juce::File& file)
{
    juce::FileInputStream in (file);
    ogg_sync_state sync;
    ogg_sync_init (&sync);
    ogg_page page;
    int streams = 0;

    while (! in.isExhausted())
    {
        constexpr int chunkSize = 65536;
        auto* buffer = ogg_sync_buffer (&sync, chunkSize);
        const auto count = in.read (buffer, chunkSize);

        if (count <= 0)
            break;

        ogg_sync_wrote (&sync, count);

        while (ogg_sync_pageout (&sync, &page) == 1)
            streams += ogg_page_bos (&page) != 0 ? 1 : 0;
    }

    ogg_sync_clear (&sync);
    return streams;
}
} // namespace

SoundFileReader::SoundFileReader (const juce::File& inputFile) : file (inputFile)
{
    if (file.isDirectory())
        throw inputError (file, "is a folder");

    if (! file.existsAsFile())
        throw inputError (file, "no such file");

    if (! file.hasReadAccess())
        throw inputError (file, "cannot be read (permissions)");

    handle = SystemFiles::openSoundFile (file, info);

    if (handle == nullptr)
    {
        const auto error = sf_error (nullptr);
        const auto reason = describeSoundFileError (nullptr);

        if (error == SF_ERR_UNRECOGNISED_FORMAT)
            throw inputError (file,
                              "not a WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3 file "
                              "the renderer can read");

        const auto bits = aiffSampleSize (file);

        if (bits >= 0 && (bits < 1 || bits > 32))
            throw inputError (
                file, "has samples of " + juce::String (bits) + " bits; AIFF files of 1 to 32 bits only");

        throw inputError (file, "cannot be read (" + reason + ")");
    }

    // From here on the destructor may not run, so every refusal closes the file first.
    const auto refuse = [this] (const juce::String& reason)
    {
        sf_close (handle);
        handle = nullptr;
        return inputError (file, reason);
    };

    if (! isReadFormat (info.format))
        throw refuse (
            "not a WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3 file the renderer can read");

    if (info.channels != 1 && info.channels != 2)
        throw refuse ("has " + juce::String (info.channels)
                      + " channels; the plug-in takes mono or stereo only");

    if (info.samplerate <= 0 || info.frames < 0)
        throw refuse ("has no valid sample rate or length");

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
        if (const auto streams = countOggStreams (file); streams > 1)
            throw refuse ("holds " + juce::String (streams)
                          + " chained Ogg streams; the renderer reads Ogg files of one stream only");

    // A FLAC file written to a pipe may leave its length open; libsndfile then says SF_COUNT_MAX.
    if (info.frames == SF_COUNT_MAX)
    {
        lengthKnown = false;
        info.frames = 0;
    }

    declaredLength = juce::jmax ((juce::int64) info.frames, declaredLengthFromLog (handle, info.frames));

    if (declaredLength > info.frames)
        throw refuse ("truncated: " + juce::String (info.frames) + " of " + juce::String (declaredLength)
                      + " frames");
}

SoundFileReader::~SoundFileReader()
{
    if (handle != nullptr)
        sf_close (handle);
}

int SoundFileReader::getBitsPerSample() const
{
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
            return 32;
        default:
            return 0;
    }
}

int SoundFileReader::read (juce::AudioBuffer<float>& block)
{
    const auto numChannels = (size_t) info.channels;
    const auto wanted = block.getNumSamples();
    int got = 0;

    // Frames are read ahead in large pieces, which the blocks are then taken from: a system
    // call per block of 512 frames would cost more than the rest of the copy.
    while (got < wanted)
    {
        if (chunkPosition == chunkFrames)
        {
            interleaved.resize ((size_t) framesPerRead * numChannels);
            chunkFrames =
                (int) juce::jmax ((sf_count_t) 0, sf_readf_float (handle, interleaved.data(), framesPerRead));
            chunkPosition = 0;

            if (sf_error (handle) != SF_ERR_NO_ERROR)
                throw endedEarly (position + got + chunkFrames, " (" + describeSoundFileError (handle) + ")");

            if (chunkFrames == 0)
                break;
        }

        const auto count = juce::jmin (wanted - got, chunkFrames - chunkPosition);

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto* destination = block.getWritePointer ((int) channel, got);
            const auto* source = interleaved.data() + (size_t) chunkPosition * numChannels + channel;

            for (size_t i = 0; i < (size_t) count; ++i)
                destination[i] = source[i * numChannels];
        }

        got += count;
        chunkPosition += count;
    }

    position += got;

    // An MP3 file's length is mpg123's estimate unless the file states it; the other
    // formats state theirs, and ending before it means that the file was cut.
    const auto isMp3 = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;

    if (got < wanted && position < declaredLength && lengthKnown && ! isMp3)
        throw endedEarly (position, {});

    return got;
}

RenderFailure SoundFileReader::endedEarly (juce::int64 framesRead, const juce::String& reason) const
{
    if (framesRead < declaredLength)
        return inputError (file,
                           "truncated: " + juce::String (framesRead) + " of " + juce::String (declaredLength)
                               + " frames" + reason);

    return inputError (file, "reading failed at frame " + juce::String (framesRead) + reason);
}
