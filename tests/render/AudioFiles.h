#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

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
