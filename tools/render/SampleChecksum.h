#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

/**
    A running 64-bit FNV-1a hash of samples as a file stores them: the left-justified integers
    of an integer format, the bit patterns of a floating-point one. The writer keeps one of
    what it wrote, the read-back one of what the file gives back.
*/
class SampleChecksum
{
public:
    void add (const int* values, size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            addWord ((juce::uint32) values[i]);
    }

    void add (const float* values, size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, values + i, sizeof (bits));
            addWord (bits);
        }
    }

    juce::uint64 getValue() const noexcept { return hash; }

private:
    void addWord (juce::uint32 word) noexcept
    {
        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (word >> (8 * byte)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }

    juce::uint64 hash = 0xcbf29ce484222325ull;
};
