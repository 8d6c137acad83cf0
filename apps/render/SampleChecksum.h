#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

/**
    A checksum of samples as a file stores them: the left-justified integers of an integer
    format, the bit patterns of a floating-point one. Each sample is mixed with its position
    and the results are summed, so that a changed, lost or moved sample changes the sum, and
    the samples need not wait for each other as in a chained hash. The writer keeps one of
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

    juce::uint64 getValue() const noexcept { return sum; }

private:
    void addWord (juce::uint32 word) noexcept
    {
        // A multiply by an odd constant and a shift: every bit of the word and of its
        // position reaches the high bits that the shift folds back in.
        const auto mixed = ((juce::uint64) position++ << 32 | word) * 0x9e3779b97f4a7c15ull;
        sum += mixed ^ (mixed >> 29);
    }

    juce::uint64 position = 0, sum = 0;
};
