#include "SoundFileReader.h"

#include "Interruption.h"
#include "SoundFileError.h"

#include "SystemFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

// libsndfile's MP3 decoders are made quiet (SystemFiles' implementations replace mpg123_new
// for it), so that mpg123's warnings about damaged files do not land between the
// renderer's own lines.

namespace
{
RenderFailure inputError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::input, file.getFullPathName() + ": " + reason };
}

const juce::String unknownFormat =
    "not a WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3 file the renderer can read";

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

/** A frame's size in bytes for uncompressed samples; 0 for compressed ones. */
int bytesPerFrame (const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return info.channels;
        case SF_FORMAT_PCM_16:
            return 2 * info.channels;
        case SF_FORMAT_PCM_24:
            return 3 * info.channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4 * info.channels;
        case SF_FORMAT_DOUBLE:
            return 8 * info.channels;
        default:
            return 0;
    }
}

/** A regular file's bytes at any place, read at a position, so that the position libsndfile
    reads from stays where it is. */
class FileBytes : public juce::InputStream
{
public:
    explicit FileBytes (int fileDescriptor) : descriptor (fileDescriptor)
    {
        SystemFiles::Status status;
        length = SystemFiles::getStatus (descriptor, status) ? status.size : 0;
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jmax ((juce::int64) 0, newPosition);
        return true;
    }

    int read (void* destination, int size) override
    {
        const auto count = SystemFiles::readAt (descriptor, destination, (size_t) juce::jmax (0, size), position);

        if (count <= 0)
            return 0;

        position += count;
        return (int) count;
    }

private:
    int descriptor;
    juce::int64 length = 0, position = 0;
};

/** The sample size an AIFF file's COMM chunk gives, or -1: libsndfile refuses sizes it has
    no code for without saying which size it met. */
int aiffSampleSize (juce::InputStream& in)
{
    if (in.readIntBigEndian() != (int) juce::ByteOrder::bigEndianInt ("FORM"))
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

/** The bytes a W64 file's data chunk declares, or -1: libsndfile logs the size rounded up to
    whole 8 bytes. Each chunk starts with a 16-byte GUID and a 64-bit size that counts both;
    chunks start on 8-byte boundaries after the file's own 40 bytes. */
juce::int64 w64DataSize (juce::InputStream& in)
{
    static const std::uint8_t dataGuid[16] = { 'd',  'a',  't',  'a',  0xf3, 0xac, 0xd3, 0x11,
                                               0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    in.setPosition (40);

    while (! in.isExhausted())
    {
        std::uint8_t guid[16];

        if (in.read (guid, (int) sizeof (guid)) != (int) sizeof (guid))
            return -1;

        const auto size = in.readInt64();

        if (std::memcmp (guid, dataGuid, sizeof (guid)) == 0)
            return size - 24;

        if (size < 24)
            return -1;

        in.setPosition (in.getPosition() - 24 + ((size + 7) & ~(juce::int64) 7));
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

/** What libsndfile's log says of a header that it read past: libsndfile reads the frames
    really present and says only there what the header declared. */
struct HeaderLog
{
    juce::int64 declaredFrames = -1; // where more than the file holds

    // A WAV file written to a pipe, whose sizes say "unknown": 0xFFFFFFFF, or 0 for both
    // the file and its data.
    bool unknownSize = false;
};

HeaderLog readHeaderLog (SNDFILE* handle, const SF_INFO& info)
{
    char log[16384] {};
    sf_command (handle, SFC_GET_LOG_INFO, log, (int) sizeof (log) - 1);
    std::istringstream lines (log);
    const auto container = info.format & SF_FORMAT_TYPEMASK;
    HeaderLog result;
    long long riffSize = -1, dataSize = -1;

    for (std::string line; std::getline (lines, line);)
    {
        // AIFF and AIFC.
        if (const auto frames = numberAfter (line, "Frame count read from 'COMM' chunk ("); frames >= 0)
            result.declaredFrames = frames;

        if (line.rfind ("RIFF : ", 0) == 0)
            riffSize = numberAfter (line, "RIFF : ");

        // WAV and CAF: the bytes declared and the bytes present. CAF counts 4 bytes before
        // the samples in its data chunk.
        if (line.rfind ("data : ", 0) == 0)
        {
            dataSize = numberAfter (line, "data : ");
            const auto presentBytes = numberAfter (line, "(should be ");
            const auto sampleBytes = dataSize - (container == SF_FORMAT_CAF ? 4 : 0);

            if (dataSize != 0 && dataSize != 0xFFFFFFFF && presentBytes > 0)
                result.declaredFrames =
                    bytesPerFrame (info) > 0
                        ? sampleBytes / bytesPerFrame (info)
                        : (juce::int64) ((double) dataSize / (double) presentBytes * (double) info.frames);
        }

        // RF64 declares its data's size in its ds64 chunk.
        if (container == SF_FORMAT_RF64 && line.rfind ("  Data size : ", 0) == 0 && bytesPerFrame (info) > 0)
            result.declaredFrames = numberAfter (line, "Data size : ") / bytesPerFrame (info);
    }

    const auto isWav = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
    result.unknownSize =
        isWav && (dataSize == 0xFFFFFFFF || (dataSize == 0 && (riffSize == 0 || riffSize == 0xFFFFFFFF)));
    return result;
}

/** libsndfile's calls for reading any juce::InputStream: a FLAC or MP3 stream, whose
    beginning libsndfile reads twice, and the samples of a file from their first byte on.
    A stream of unknown length is read to its end. */
SF_VIRTUAL_IO streamCalls {
    [] (void* source) -> sf_count_t
    {
        const auto length = static_cast<juce::InputStream*> (source)->getTotalLength();
        return length >= 0 ? length : SF_COUNT_MAX;
    },
    [] (sf_count_t offset, int whence, void* source) -> sf_count_t
    {
        auto& in = *static_cast<juce::InputStream*> (source);
        const auto length = in.getTotalLength();
        const auto target = whence == SEEK_SET   ? offset
                            : whence == SEEK_CUR ? in.getPosition() + offset
                            : length >= 0        ? length + offset
                                                 : -1;
        return target >= 0 && in.setPosition (target) ? target : -1;
    },
    [] (void* destination, sf_count_t count, void* source) -> sf_count_t
    {
        auto& in = *static_cast<juce::InputStream*> (source);
        sf_count_t got = 0;

        for (int n = 1; got < count && n > 0; got += n)
        {
            const auto wanted = (int) juce::jmin (count - got, (sf_count_t) INT_MAX);
            n = in.read (static_cast<char*> (destination) + got, wanted);
        }

        return got;
    },
    nullptr,
    [] (void* source) -> sf_count_t { return static_cast<juce::InputStream*> (source)->getPosition(); }
};

/** libsndfile reading a descriptor of its own: it closes the descriptor it is given when it
    fails to open the file, whatever it is told, while the reader goes on using its own. */
SNDFILE* openCopy (const juce::File& file, int descriptor, SF_INFO& info)
{
    const auto copy = SystemFiles::duplicate (descriptor);

    if (copy < 0)
        throw inputError (file, "cannot be opened (" + SystemFiles::describeLastError() + ")");

    return sf_open_fd (copy, SFM_READ, &info, SF_TRUE);
}

/** Every page of an Ogg file; a stream's pages are looked at as they pass instead. */
std::unique_ptr<OggPageScan> scanOggPages (juce::InputStream& bytes)
{
    auto pages = std::make_unique<OggPageScan>();
    std::vector<char> chunk (1 << 16);
    bytes.setPosition (0);

    for (int count; (count = bytes.read (chunk.data(), (int) chunk.size())) > 0;)
        pages->add (chunk.data(), (size_t) count);

    return pages;
}

/** Copies frames of mono or stereo samples into the block's channels from its offset on;
    all channels of a frame in one pass, which the compiler vectorises. */
template <size_t numChannels>
void deinterleave (const float* source, juce::AudioBuffer<float>& block, int offset, size_t numFrames)
{
    float* destinations[numChannels];

    for (size_t channel = 0; channel < numChannels; ++channel)
        destinations[channel] = block.getWritePointer ((int) channel, offset);

    for (size_t i = 0; i < numFrames; ++i)
        for (size_t channel = 0; channel < numChannels; ++channel)
            destinations[channel][i] = source[i * numChannels + channel];
}

void checkOggPages (const juce::File& file, const OggPageScan& pages)
{
    if (pages.getNumStreams() > 1)
        throw inputError (file, "holds " + juce::String (pages.getNumStreams()) + " chained Ogg streams; "
                                    "the renderer reads Ogg files of one stream only");

    if (! pages.endsItsStream())
        throw inputError (file, "truncated: the Ogg stream ends without its end-of-stream page");
}
} // namespace

void SoundFileReader::Descriptor::close()
{
    if (number >= 0)
        SystemFiles::close (number);

    number = -1;
}

SoundFileReader::SoundFileReader (const juce::File& inputFile, std::optional<FileIdentity> expected)
    : file (inputFile)
{
    // A name that the system keeps for a device (NUL on Windows) is no file to read.
    if (const auto reserved = SystemFiles::describeReservedName (file.getFileName()); reserved.isNotEmpty())
        throw inputError (file, reserved);

    // Opened without waiting: opening a FIFO that nobody writes to would wait, deaf to signals.
    descriptor.number = SystemFiles::openForReading (file);

    if (descriptor.number < 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            throw inputError (file, "no such file");

        if (errno == EACCES)
            throw inputError (file, "cannot be read (permissions)");

        throw inputError (file, "cannot be opened (" + SystemFiles::describeLastError() + ")");
    }

    SystemFiles::Status status;
    const auto opened = SystemFiles::identify (descriptor.number);

    if (! opened || ! SystemFiles::getStatus (descriptor.number, status))
        throw inputError (file, "cannot be opened (" + SystemFiles::describeLastError() + ")");

    identity = *opened;

    if (status.folder)
        throw inputError (file, "is a folder");

    if (expected && *expected != identity)
        throw inputError (file, "is another file than the one checked before the render (it was replaced); "
                                "nothing was read");

    if (SystemFiles::isTerminal (descriptor.number))
        throw inputError (file, "is a terminal; pipe the audio into the renderer instead");

    if (! status.regular && ! SystemFiles::readsStreams())
        throw inputError (file, "is " + status.kind + "; this system's renderer reads regular files only");

    if (status.regular)
    {
        SystemFiles::makeBlocking (descriptor.number);

        // An Ogg file is looked at whole first: libsndfile may refuse a cut one without
        // saying that it is cut.
        FileBytes bytes (descriptor.number);

        if (bytes.readIntBigEndian() == (int) juce::ByteOrder::bigEndianInt ("OggS"))
            checkOggPages (file, *scanOggPages (bytes));

        handle.reset (openCopy (file, descriptor.number, info));
    }
    else
    {
        openStream();
    }

    if (handle == nullptr)
    {
        stopIfInterrupted();
        const auto error = sf_error (nullptr);
        const auto reason = describeSoundFileError (nullptr);

        if (error == SF_ERR_UNRECOGNISED_FORMAT)
            throw inputError (file, unknownFormat);

        if (stream == nullptr)
        {
            FileBytes bytes (descriptor.number);
            const auto bits = aiffSampleSize (bytes);

            if (bits >= 0 && (bits < 1 || bits > 32))
                throw inputError (
                    file, "has samples of " + juce::String (bits) + " bits; AIFF files of 1 to 32 bits only");
        }

        throw inputError (file, "cannot be read (" + reason + ")");
    }

    checkFormat();

    // libsndfile reads a copy of its own, and only raw samples read through this one.
    if (samples == nullptr)
        descriptor.close();
}

void SoundFileReader::openStream()
{
    stream = std::make_unique<StreamSource> (std::exchange (descriptor.number, -1));
    const auto start = stream->peek (4);
    stopIfInterrupted();

    const auto startsWith = [&start] (const char* tag)
    {
        const auto length = std::strlen (tag);
        return start.getSize() >= length && std::memcmp (start.getData(), tag, length) == 0;
    };

    // libsndfile reads these only by seeking in them: from a pipe it reads nothing, or
    // loses frames.
    for (const auto& [tag, name] : { std::pair { "RF64", "an RF64" }, std::pair { "BW64", "an RF64" },
                                     std::pair { "riff", "a W64" }, std::pair { "caff", "a CAF" } })
        if (startsWith (tag))
            throw inputError (file, juce::String ("is ") + name
                                        + " stream, which can be read only from a regular file (the renderer "
                                          "reads WAV, AIFF, FLAC, Ogg and MP3 from a pipe or FIFO)");

    // libsndfile's own reading of a pipe loses a FLAC stream's first bytes, which it has looked
    // at to know the format, and reads an MP3 stream's first frame past the end of its buffer:
    // these two go through calls that give it the beginning again.
    const auto* bytes = static_cast<const std::uint8_t*> (start.getData());
    const auto mpegFrame = start.getSize() >= 2 && bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0;

    if (startsWith ("fLaC") || startsWith ("ID3") || mpegFrame)
    {
        handle.reset (sf_open_virtual (&streamCalls, SFM_READ, &info, stream.get()));
        return;
    }

    if (startsWith ("OggS"))
        oggPages = std::make_unique<OggPageScan>();

    try
    {
        relay = std::make_unique<StreamRelay> (*stream, oggPages.get());
    }
    catch (const RenderFailure& failure)
    {
        throw inputError (file, failure.message);
    }

    pipeEnd = relay->takeReadEnd();
    handle.reset (sf_open_fd (pipeEnd, SFM_READ, &info, SF_TRUE));
}

void SoundFileReader::checkFormat()
{
    if (! isReadFormat (info.format))
        throw inputError (file, unknownFormat);

    if (info.channels != 1 && info.channels != 2)
        throw inputError (file, "has " + juce::String (info.channels)
                                    + " channels; the plug-in takes mono or stereo only");

    if (info.samplerate <= 0 || info.frames < 0)
        throw inputError (file, "has no valid sample rate or length");

    const auto container = info.format & SF_FORMAT_TYPEMASK;

    const auto log = readHeaderLog (handle.get(), info);

    if (log.unknownSize && bytesPerFrame (info) > 0)
    {
        readToTheEnd();
        return;
    }

    // A FLAC file written to a pipe may leave its length open, and libsndfile says
    // SF_COUNT_MAX; so does it for an Ogg stream.
    if (info.frames == SF_COUNT_MAX)
    {
        lengthKnown = false;
        info.frames = 0;
    }

    declaredLength = juce::jmax ((juce::int64) info.frames, log.declaredFrames);

    if (container == SF_FORMAT_W64 && stream == nullptr && bytesPerFrame (info) > 0)
    {
        FileBytes bytes (descriptor.number);
        declaredLength = juce::jmax (declaredLength, w64DataSize (bytes) / bytesPerFrame (info));
    }

    if (declaredLength > info.frames)
        throw inputError (file, "truncated: " + juce::String (info.frames) + " of "
                                    + juce::String (declaredLength) + " frames");
}

void SoundFileReader::readToTheEnd()
{
    // libsndfile would stop at 4 GiB, or read nothing at all: the samples are read as raw
    // ones from the start of the data to the end of the input. A pipe is there already; in
    // a file, libsndfile puts its position there.
    const auto bigEndian = (info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG;
    SF_INFO raw {};
    raw.samplerate = info.samplerate;
    raw.channels = info.channels;
    raw.format = SF_FORMAT_RAW | (info.format & SF_FORMAT_SUBMASK)
                 | (bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);

    if (stream != nullptr)
    {
        handle.reset (openCopy (file, pipeEnd, raw));
    }
    else
    {
        sf_seek (handle.get(), 0, SEEK_SET);
        const auto dataStart = SystemFiles::getPosition (descriptor.number);
        handle.reset();
        samples =
            std::make_unique<juce::SubregionStream> (new FileBytes (descriptor.number), dataStart, -1, true);
        handle.reset (sf_open_virtual (&streamCalls, SFM_READ, &raw, samples.get()));
    }

    if (handle == nullptr)
        throw inputError (file, "cannot be read (" + describeSoundFileError (nullptr) + ")");

    info.frames = 0;
    lengthKnown = false;
}

void SoundFileReader::stopIfInterrupted() const
{
    if (Interruption::isRequested() || (stream != nullptr && stream->wasStopped()))
        throw RenderFailure { ExitCode::interrupted, "interrupted" };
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

int SoundFileReader::readChunk (float* frames, int numFrames)
{
    const auto count = (int) juce::jmax ((sf_count_t) 0, sf_readf_float (handle.get(), frames, numFrames));

    if (sf_error (handle.get()) != SF_ERR_NO_ERROR)
    {
        stopIfInterrupted();
        throw endedEarly (framesDecoded + count, " (" + describeSoundFileError (handle.get()) + ")");
    }

    framesDecoded += count;

    if (count == 0)
    {
        ended = true;

        if (stream != nullptr)
            finishStream (framesDecoded);
    }

    return count;
}

int SoundFileReader::read (juce::AudioBuffer<float>& block)
{
    const auto numChannels = (size_t) info.channels;
    const auto wanted = block.getNumSamples();
    int got = 0;

    // Frames are read ahead in large pieces, which the blocks are then taken from: a system
    // call per block of 512 frames would cost more than the rest of the copy.
    while (got < wanted && ! (ended && chunkPosition == chunkFrames))
    {
        if (chunkPosition == chunkFrames)
        {
            interleaved.resize ((size_t) framesPerRead * numChannels);
            chunkFrames = readChunk (interleaved.data(), framesPerRead);
            chunkPosition = 0;

            if (chunkFrames == 0)
                break;
        }

        const auto count = juce::jmin (wanted - got, chunkFrames - chunkPosition);

        const auto* source = interleaved.data() + (size_t) chunkPosition * numChannels;
        (numChannels == 1 ? deinterleave<1> : deinterleave<2>) (source, block, got, (size_t) count);

        got += count;
        chunkPosition += count;
    }

    return delivered (got, wanted);
}

int SoundFileReader::readInterleaved (float* frames, int numFrames)
{
    int got = 0;

    // In pieces of the size read() reads ahead in, straight into the caller's frames.
    while (got < numFrames && ! ended)
        got += readChunk (frames + (size_t) got * (size_t) info.channels, juce::jmin (framesPerRead, numFrames - got));

    return delivered (got, numFrames);
}

int SoundFileReader::delivered (int got, int wanted)
{
    position += got;

    // An MP3 file's length is mpg123's estimate unless the file states it; the other
    // formats state theirs, and ending before it means that the file was cut.
    const auto isMp3 = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;

    if (got < wanted && position < declaredLength && lengthKnown && ! isMp3)
        throw endedEarly (position, {});

    return got;
}

void SoundFileReader::abandon() noexcept
{
    if (stream != nullptr)
        stream->abandon();
}

void SoundFileReader::finishStream (juce::int64 framesRead)
{
    // libsndfile is done; the relay reads what it left.
    handle.reset();

    if (relay != nullptr)
        relay->finish();

    stopIfInterrupted();

    if (stream->getError() != 0)
        throw inputError (file, "reading failed at frame " + juce::String (framesRead) + " ("
                                    + SystemFiles::describeError (stream->getError()) + ")");

    if (oggPages != nullptr)
        checkOggPages (file, *oggPages);
}

RenderFailure SoundFileReader::endedEarly (juce::int64 framesRead, const juce::String& reason) const
{
    if (framesRead < declaredLength)
        return inputError (file,
                           "truncated: " + juce::String (framesRead) + " of " + juce::String (declaredLength)
                               + " frames" + reason);

    return inputError (file, "reading failed at frame " + juce::String (framesRead) + reason);
}
