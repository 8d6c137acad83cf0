#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/**
    Hand-made WAV and AIFF files for the tests of damaged and odd headers: each chunk's size
    field may say something other than the bytes that follow it.
*/
namespace AudioFileBytes
{
constexpr juce::int64 trueSize = -1;

inline juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, bool bigEndian,
                                juce::int64 declaredSize = trueSize)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    const auto size =
        (int) (juce::uint32) (declaredSize == trueSize ? (juce::int64) body.getSize() : declaredSize);
    bigEndian ? out.writeIntBigEndian (size) : out.writeInt (size);
    out << body;

    if (body.getSize() % 2 != 0)
        out.writeByte (0);

    return out.getMemoryBlock();
}

inline juce::MemoryBlock riffChunk (const char* id, const juce::MemoryBlock& body,
                                    juce::int64 declared = trueSize)
{
    return chunk (id, body, false, declared);
}

inline juce::MemoryBlock aiffChunk (const char* id, const juce::MemoryBlock& body,
                                    juce::int64 declared = trueSize)
{
    return chunk (id, body, true, declared);
}

inline juce::MemoryBlock container (const char* id, const char* type,
                                    const juce::Array<juce::MemoryBlock>& chunks, bool bigEndian,
                                    juce::int64 declaredSize)
{
    juce::MemoryOutputStream body;
    body.write (type, 4);

    for (const auto& c : chunks)
        body << c;

    return chunk (id, body.getMemoryBlock(), bigEndian, declaredSize);
}

inline juce::MemoryBlock wav (const juce::Array<juce::MemoryBlock>& chunks, juce::int64 declared = trueSize)
{
    return container ("RIFF", "WAVE", chunks, false, declared);
}

inline juce::MemoryBlock aiff (const juce::Array<juce::MemoryBlock>& chunks)
{
    return container ("FORM", "AIFF", chunks, true, trueSize);
}

/** A "fmt " chunk; the block alignment is the container's, whatever the bits say. */
inline juce::MemoryBlock fmt (int formatTag, int numChannels, int sampleRate, int bitsPerSample,
                              int bytesPerSample)
{
    juce::MemoryOutputStream out;
    out.writeShort ((short) formatTag);
    out.writeShort ((short) numChannels);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * numChannels * bytesPerSample);
    out.writeShort ((short) (numChannels * bytesPerSample));
    out.writeShort ((short) bitsPerSample);
    return riffChunk ("fmt ", out.getMemoryBlock());
}

/** An AIFF COMM chunk, its rate as the 80-bit extended number the format takes. */
inline juce::MemoryBlock comm (int numChannels, juce::uint32 numFrames, int bitsPerSample, int sampleRate)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short) numChannels);
    out.writeIntBigEndian ((int) numFrames);
    out.writeShortBigEndian ((short) bitsPerSample);
    const auto exponent = (int) std::floor (std::log2 ((double) sampleRate));
    out.writeShortBigEndian ((short) (16383 + exponent));
    out.writeInt64BigEndian ((juce::int64) ((juce::uint64) sampleRate << (63 - exponent)));
    return aiffChunk ("COMM", out.getMemoryBlock());
}

/** Samples of the given size, little- or big-endian, left-justified in whole bytes. */
inline juce::MemoryBlock samples (const juce::Array<int>& values, int bytesPerSample, bool bigEndian)
{
    juce::MemoryOutputStream out;

    for (auto value : values)
    {
        const auto shifted = (juce::uint32) value << (32 - 8 * bytesPerSample);

        for (int i = 0; i < bytesPerSample; ++i)
        {
            const auto byteIndex = bigEndian ? 3 - i : 4 - bytesPerSample + i;
            out.writeByte ((char) (shifted >> (8 * byteIndex)));
        }
    }

    return out.getMemoryBlock();
}

/** A quiet sine of the given length, as integers of the given size. */
inline juce::Array<int> sine (int numSamples, int bitsPerSample)
{
    juce::Array<int> values;

    for (int i = 0; i < numSamples; ++i)
        values.add ((int) std::lround (std::ldexp (0.4, bitsPerSample - 1) * std::sin (0.05 * i)));

    return values;
}

inline juce::MemoryBlock ssnd (const juce::MemoryBlock& sampleBytes, juce::int64 declared = trueSize)
{
    juce::MemoryOutputStream out;
    out.writeInt (0); // offset
    out.writeInt (0); // block size
    out << sampleBytes;
    return aiffChunk ("SSND", out.getMemoryBlock(), declared == trueSize ? declared : declared + 8);
}
} // namespace AudioFileBytes
