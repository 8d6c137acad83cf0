#include "SoundFileWriter.h"

#include "SoundFileError.h"
#include "SystemFiles.h"
#include "WideVectors.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{
RenderFailure outputError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::output, file.getFullPathName() + ": " + reason };
}

juce::String systemError (int number)
{
    return SystemFiles::describeError (number);
}

/** What the format holds at most, and what holds more. */
juce::String describeSizeLimit (int format, juce::int64 maximumFrames)
{
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF)
        return "an AIFF file holds at most 4 GiB of samples (" + juce::String (maximumFrames)
               + " frames at this size); use a .wav output (RF64) for more than 4 GiB";

    return "a FLAC file holds at most " + juce::String (maximumFrames) + " frames; use a .wav output (RF64)";
}

forcedinline bool isNonFinite (float sample)
{
    // All exponent bits set; on the bits, which vectorises where std::isfinite does not.
    juce::uint32 bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u;
}

/** Interleaves the block's mono or stereo samples into out and returns how many were NaN or
    infinite; those are written as 0 unless kept. In simple loops of one thing each, which
    the compiler vectorises: counting, interleaving, and only where there are non-finite
    samples, replacing them. */
template <size_t numChannels>
forcedinline int interleaveFloats (const juce::AudioBuffer<float>& block, size_t numSamples, float* out, bool keepNonFinite)
{
    const float* sources[numChannels];
    int nonFinite = 0;

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        sources[channel] = block.getReadPointer ((int) channel);

        for (size_t i = 0; i < numSamples; ++i)
            nonFinite += isNonFinite (sources[channel][i]) ? 1 : 0;
    }

    for (size_t i = 0; i < numSamples; ++i)
        for (size_t channel = 0; channel < numChannels; ++channel)
            out[i * numChannels + channel] = sources[channel][i];

    // An encoder turns one NaN into seconds of noise far above full scale.
    if (nonFinite > 0 && ! keepNonFinite)
        for (size_t i = 0; i < numSamples * numChannels; ++i)
            out[i] = isNonFinite (out[i]) ? 0.0f : out[i];

    return nonFinite;
}

struct IntegerTally
{
    int nonFinite = 0, clipped = 0;
    float peak = 0.0f;
};

/** Rounds the block's mono or stereo samples to integers of the given size, interleaved and
    left-justified into out, as libsndfile's integer calls take samples of any size. Non-finite
    samples are written as 0, and those beyond full scale clip. Without a branch per sample,
    so that the compiler vectorises the loop. */
template <size_t numChannels>
forcedinline IntegerTally quantiseToIntegers (const juce::AudioBuffer<float>& block, size_t numSamples, int* out, int bits)
{
    // Reading divides by 2^(bits-1), so writing multiplies by it; libsndfile's own
    // conversion multiplies by 2^(bits-1) - 1 and would lower every large sample.
    const auto scale = std::ldexp (1.0, bits - 1);
    const auto shift = (juce::uint32) (32 - bits);

    // Adding and taking away 1.5 * 2^52 rounds to the nearest integer, ties to even, as
    // nearbyint does, for every value below 2^51; larger ones clip all the same.
    constexpr double rounder = 6755399441055744.0;

    const float* sources[numChannels];
    IntegerTally tally;

    for (size_t channel = 0; channel < numChannels; ++channel)
        sources[channel] = block.getReadPointer ((int) channel);

    for (size_t i = 0; i < numSamples; ++i)
    {
        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto sample = sources[channel][i];
            juce::uint32 sampleBits;
            std::memcpy (&sampleBits, &sample, sizeof (sampleBits));
            const auto isNonFinite = (sampleBits & 0x7f800000u) == 0x7f800000u;
            tally.nonFinite += isNonFinite ? 1 : 0;
            sample = isNonFinite ? 0.0f : sample;
            tally.peak = juce::jmax (tally.peak, std::abs (sample));

            const auto rounded = ((double) sample * scale + rounder) - rounder;
            tally.clipped += (rounded > scale - 1.0 ? 1 : 0) + (rounded < -scale ? 1 : 0);
            const auto held = std::min (std::max (rounded, -scale), scale - 1.0);
            out[i * numChannels + channel] = (int) ((juce::uint32) (juce::int32) held << shift);
        }
    }

    return tally;
}

int bitsOf (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        default:
            return 0;
    }
}
} // namespace

int SoundFileWriter::chooseFormat (const juce::File& output, int bitsPerSample)
{
    const auto extension = output.getFileExtension().toLowerCase();
    const auto subtype = [bitsPerSample] (int defaultBits)
    {
        switch (bitsPerSample != 0 ? bitsPerSample : defaultBits)
        {
            case 16:
                return SF_FORMAT_PCM_16;
            case 24:
                return SF_FORMAT_PCM_24;
            default:
                return SF_FORMAT_FLOAT;
        }
    };

    // RF64 that stays a plain WAV file unless it grows past 4 GiB, as WAV writers do.
    if (extension == ".wav")
        return SF_FORMAT_RF64 | subtype (32);

    if (extension == ".aif" || extension == ".aiff")
        return SF_FORMAT_AIFF | subtype (24);

    if (extension == ".flac")
    {
        if (bitsPerSample == 32)
            throw outputError (output, "a FLAC file holds 16 or 24 bits per sample, not 32");

        return SF_FORMAT_FLAC | subtype (24);
    }

    if (extension == ".ogg")
    {
        if (bitsPerSample != 0)
            throw outputError (output, "Ogg Vorbis is lossy and takes no --bits");

        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    }

    throw outputError (output,
                       "unknown format \"" + output.getFileExtension()
                           + "\"; the extension must be .wav, .aif, .aiff, .flac or .ogg");
}

juce::int64 SoundFileWriter::getMaximumFrames (int format, int numChannels)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_AIFF:
        {
            // The FORM chunk's size is 32 bits; what is left after the header chunks is the
            // sound data.
            const auto bytesPerSample = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16   ? 2
                                        : (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 3
                                                                                            : 4;
            constexpr juce::int64 headerBytes = 4096;
            return (juce::int64 { 0xFFFFFFFF } - headerBytes) / (bytesPerSample * numChannels);
        }

        case SF_FORMAT_FLAC:
            return (juce::int64 { 1 } << 36) - 1; // STREAMINFO's 36-bit sample count

        default:
            return 0;
    }
}

void SoundFileWriter::checkLimits (const juce::File& output, int format, double sampleRate, int numChannels,
                                   juce::int64 numFrames)
{
    const auto type = format & SF_FORMAT_TYPEMASK;
    const auto rate = juce::roundToInt (sampleRate);
    const auto rateText = juce::String (rate) + " Hz";

    if (type == SF_FORMAT_FLAC && rate > 655350)
        throw outputError (output, "FLAC takes sample rates up to 655350 Hz, not " + rateText
                                       + "; use a .wav output");

    if (type == SF_FORMAT_OGG && rate > 200000)
        throw outputError (output, "Ogg Vorbis takes sample rates up to 200000 Hz, not " + rateText
                                       + "; use a .flac (up to 655350 Hz) or .wav output");

    if (const auto maximum = getMaximumFrames (format, numChannels); maximum > 0 && numFrames > maximum)
        throw outputError (output, describeSizeLimit (format, maximum));
}

int SoundFileWriter::getBytesPerFrame (int format, int numChannels)
{
    const auto type = format & SF_FORMAT_TYPEMASK;

    if (type != SF_FORMAT_RF64 && type != SF_FORMAT_AIFF)
        return 0;

    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_16:
            return 2 * numChannels;
        case SF_FORMAT_PCM_24:
            return 3 * numChannels;
        case SF_FORMAT_FLOAT:
            return 4 * numChannels;
        default:
            return 0;
    }
}

bool SoundFileWriter::holdsNonFinite (int format)
{
    const auto type = format & SF_FORMAT_TYPEMASK;
    return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT && (type == SF_FORMAT_RF64 || type == SF_FORMAT_AIFF);
}

bool SoundFileWriter::isLossless (int format)
{
    return (format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS;
}

SoundFileWriter::SoundFileWriter (int fileDescriptor, const juce::File& targetFile, int fileFormat,
                                  double sampleRate, int channels, bool keepNonFiniteSamples)
    : target (targetFile), format (fileFormat), numChannels (channels), integerBits (bitsOf (fileFormat)),
      keepNonFinite (keepNonFiniteSamples && holdsNonFinite (fileFormat)),
      maximumFrames (getMaximumFrames (fileFormat, channels))
{
    descriptor = fileDescriptor;

    if (descriptor < 0)
        throw failure ("cannot write in its folder");

    SF_INFO info {};
    info.samplerate = juce::roundToInt (sampleRate);
    info.channels = numChannels;
    info.format = format;

    handle = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);

    // A failed sf_open_fd has closed the descriptor already (libsndfile 1.2 closes it on
    // every failure), and a second close could hit a file another job has just opened.
    if (handle == nullptr)
        throw failure ("cannot start the file (" + describeSoundFileError (nullptr) + ")");

    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command (handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    // Vorbis at quality 0.8, about 256 kbit/s for stereo at 44.1 kHz; FLAC at its level 5.
    if (const auto type = format & SF_FORMAT_TYPEMASK; type == SF_FORMAT_OGG || type == SF_FORMAT_FLAC)
    {
        double compression = type == SF_FORMAT_OGG ? 0.2 : 0.625;
        sf_command (handle, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof (compression));
    }
}

SoundFileWriter::~SoundFileWriter()
{
    if (handle != nullptr)
        sf_close (handle);

    if (descriptor >= 0)
        SystemFiles::close (descriptor);
}

RenderFailure SoundFileWriter::failure (const juce::String& reason) const
{
    return outputError (target, reason);
}

QUENDRIX_WIDE_VECTORS void SoundFileWriter::convert (const juce::AudioBuffer<float>& block, int numSamples, void* out)
{
    const auto channels = (size_t) numChannels;
    const auto count = (size_t) numSamples * channels;

    if (integerBits == 0)
    {
        auto* samples = static_cast<float*> (out);
        nonFiniteSamples += channels == 1 ? interleaveFloats<1> (block, (size_t) numSamples, samples, keepNonFinite)
                                          : interleaveFloats<2> (block, (size_t) numSamples, samples, keepNonFinite);
        checksum.add (samples, count);
    }
    else
    {
        // Reading divides by 2^(bits-1), so writing multiplies by it; libsndfile's own
        // conversion multiplies by 2^(bits-1) - 1 and would lower every large sample.
        auto* samples = static_cast<int*> (out);
        const auto tally = channels == 1 ? quantiseToIntegers<1> (block, (size_t) numSamples, samples, integerBits)
                                         : quantiseToIntegers<2> (block, (size_t) numSamples, samples, integerBits);
        nonFiniteSamples += tally.nonFinite;
        clippedSamples += tally.clipped;
        peak = juce::jmax (peak, tally.peak);
        checksum.add (samples, count);
    }

    framesConverted += numSamples;

    // An input whose length was not known in advance (a pipe, an MP3 estimate) is stopped
    // at the format's limit, before a byte past it.
    if (maximumFrames > 0 && framesConverted > maximumFrames)
        throw failure (describeSizeLimit (format, maximumFrames));
}

void SoundFileWriter::write (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto start = (size_t) pendingFrames * (size_t) numChannels;
    const auto end = start + (size_t) numSamples * (size_t) numChannels;

    if (integerBits == 0)
    {
        floats.resize (end);
        convert (block, numSamples, floats.data() + start);
    }
    else
    {
        integers.resize (end);
        convert (block, numSamples, integers.data() + start);
    }

    pendingFrames += numSamples;

    // Blocks are gathered into larger writes: a system call per block of 512 frames would
    // cost more than the rest of the copy.
    if (pendingFrames >= framesPerWrite)
        writePending();
}

void SoundFileWriter::writeConverted (const void* samples, int numFrames)
{
    // Uncompressed samples go to the file as they are. An encoder's pages may depend on the
    // pieces it is handed, so FLAC and Ogg get theirs gathered as write() gathers them.
    if (getBytesPerFrame (format, numChannels) > 0)
    {
        writeFrames (samples, numFrames);
        return;
    }

    const auto start = (size_t) pendingFrames * (size_t) numChannels;
    const auto count = (size_t) numFrames * (size_t) numChannels;

    if (integerBits == 0)
    {
        floats.resize (start + count);
        std::memcpy (floats.data() + start, samples, count * sizeof (float));
    }
    else
    {
        integers.resize (start + count);
        std::memcpy (integers.data() + start, samples, count * sizeof (int));
    }

    pendingFrames += numFrames;

    if (pendingFrames >= framesPerWrite)
        writePending();
}

void SoundFileWriter::writePending()
{
    writeFrames (integerBits == 0 ? (const void*) floats.data() : (const void*) integers.data(), pendingFrames);
    pendingFrames = 0;
    floats.clear();
    integers.clear();
}

void SoundFileWriter::writeFrames (const void* samples, sf_count_t numFrames)
{
    errno = 0;
    const auto written = integerBits == 0 ? sf_writef_float (handle, static_cast<const float*> (samples), numFrames)
                                          : sf_writef_int (handle, static_cast<const int*> (samples), numFrames);

    // The system's reason where there is one: the codecs' own errors do not all keep it.
    if (written != numFrames)
        throw failure ("writing failed at frame " + juce::String (framesWritten) + " ("
                       + (errno != 0 ? systemError (errno) : describeSoundFileError (handle)) + ")");

    framesWritten += numFrames;

    // libsndfile writes the final header of a WAV file before its first samples, not when it
    // opens it; the samples end where the file does, and start this far before.
    if (const auto bytesPerFrame = getBytesPerFrame (format, numChannels);
        dataOffset < 0 && bytesPerFrame > 0 && framesWritten > 0)
        dataOffset = SystemFiles::getPosition (descriptor) - framesWritten * bytesPerFrame;

    // Hands what has been written so far to the disk, without waiting for it, so that the
    // fsync at the end finds little left to do.
    SystemFiles::startWriteBack (descriptor);
}

void SoundFileWriter::close()
{
    writePending();

    // libsndfile starts a FLAC stream at its first write; a file of no frames gets its
    // header, and is then a valid empty FLAC file, only when asked.
    if (framesWritten == 0 && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        sf_command (handle, SFC_UPDATE_HEADER_NOW, nullptr, 0);

    // libsndfile writes the final header while closing, and may not report that it failed:
    // the read-back that follows is what proves the file complete.
    const auto closeError = sf_close (handle);
    handle = nullptr;

    if (closeError != SF_ERR_NO_ERROR)
        throw failure ("finishing the file failed (libsndfile: " + juce::String (sf_error_number (closeError))
                       + ")");

    const auto synced = SystemFiles::syncToDisk (descriptor);
    const auto syncError = errno;
    const auto closed = SystemFiles::close (descriptor);
    const auto closeErrno = errno;
    descriptor = -1;

    if (! synced)
        throw failure (juce::String ("writing to the disk failed (") + systemError (syncError) + ")");

    if (! closed)
        throw failure (juce::String ("closing the file failed (") + systemError (closeErrno) + ")");
}
