#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <sndfile.h>

#include <memory>
#include <vector>

using Channels = std::vector<std::vector<float>>;

/** An audio file as the tests see it: its samples as floats and how it stores them. */
struct AudioFileContents
{
    Channels channels;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
};

/** Writes a WAV or AIFF file (after the extension) with JUCE's writers. */
inline void writeAudioFile (const juce::File& file, const Channels& channels, double sampleRate,
                            int bitsPerSample = 32)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    jassert (format != nullptr);

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    const auto numChannels = (unsigned int) channels.size();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, numChannels, bitsPerSample, {}, 0));
    jassert (writer != nullptr);
    stream.release();

    std::vector<const float*> pointers;

    for (const auto& channel : channels)
        pointers.push_back (channel.data());

    const auto numSamples = channels.empty() ? 0 : (int) channels[0].size();
    writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), numSamples);
}

/** Reads a WAV or AIFF file; an empty result if it cannot. */
inline AudioFileContents readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    AudioFileContents contents;

    if (reader == nullptr)
        return contents;

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        contents.channels.emplace_back (buffer.getReadPointer (c),
                                        buffer.getReadPointer (c) + buffer.getNumSamples());

    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    contents.floatingPoint = reader->usesFloatingPointData;
    return contents;
}

/** Samples as libsndfile's integer calls see them: left-justified 32-bit values, interleaved. */
struct SoundFileIntegers
{
    std::vector<int> samples;
    int numChannels = 0, sampleRate = 0, format = 0;
};

using SoundFileHandle = std::unique_ptr<SNDFILE, int (*) (SNDFILE*)>;

inline SoundFileHandle openSoundFile (const juce::File& file, int mode, SF_INFO& info)
{
    return { sf_open (file.getFullPathName().toRawUTF8(), mode, &info), sf_close };
}

/** Writes any format libsndfile writes (SF_FORMAT_*); floats are written as they are. */
inline bool writeSoundFile (const juce::File& file, const Channels& channels, int sampleRate, int format)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = (int) channels.size();
    info.format = format;
    file.deleteFile();
    const auto handle = openSoundFile (file, SFM_WRITE, info);
    const auto frames = channels.empty() ? size_t (0) : channels[0].size();
    std::vector<float> interleaved (frames * channels.size());

    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c][i];

    return handle != nullptr
           && sf_writef_float (handle.get(), interleaved.data(), (sf_count_t) frames) == (sf_count_t) frames;
}

/** Writes left-justified integers, which libsndfile stores without rounding. */
inline bool writeSoundFileIntegers (const juce::File& file, const SoundFileIntegers& contents)
{
    SF_INFO info {};
    info.samplerate = contents.sampleRate;
    info.channels = contents.numChannels;
    info.format = contents.format;
    file.deleteFile();
    const auto handle = openSoundFile (file, SFM_WRITE, info);
    const auto frames = (sf_count_t) (contents.samples.size() / (size_t) contents.numChannels);
    return handle != nullptr && sf_writef_int (handle.get(), contents.samples.data(), frames) == frames;
}

/** Every sample of any file libsndfile reads, interleaved, through sf_readf_int or
    sf_readf_float; empty (and info.channels 0) if it cannot. */
template <typename Sample>
std::vector<Sample> readInterleaved (const juce::File& file, SF_INFO& info,
                                     sf_count_t (*readFrames) (SNDFILE*, Sample*, sf_count_t))
{
    const auto handle = openSoundFile (file, SFM_READ, info);

    if (handle == nullptr)
    {
        info = {};
        return {};
    }

    std::vector<Sample> samples ((size_t) (info.frames * info.channels));
    const auto got = readFrames (handle.get(), samples.data(), info.frames);
    samples.resize ((size_t) (std::max<sf_count_t> (got, 0) * info.channels));
    return samples;
}

/** Every sample of any file libsndfile reads; empty if it cannot. */
inline SoundFileIntegers readSoundFileIntegers (const juce::File& file)
{
    SF_INFO info {};
    SoundFileIntegers contents;
    contents.samples = readInterleaved<int> (file, info, sf_readf_int);
    contents.numChannels = info.channels;
    contents.sampleRate = info.samplerate;
    contents.format = info.format;
    return contents;
}

/** Every sample of any file libsndfile reads, as floats per channel; empty if it cannot. */
inline AudioFileContents readSoundFile (const juce::File& file)
{
    SF_INFO info {};
    const auto interleaved = readInterleaved<float> (file, info, sf_readf_float);
    const auto numChannels = (size_t) info.channels;
    AudioFileContents contents;

    if (numChannels == 0)
        return contents;

    contents.channels.assign (numChannels, std::vector<float> (interleaved.size() / numChannels));

    for (size_t i = 0; i < interleaved.size(); ++i)
        contents.channels[i % numChannels][i / numChannels] = interleaved[i];

    contents.sampleRate = info.samplerate;
    contents.floatingPoint = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    return contents;
}
