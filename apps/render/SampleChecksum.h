#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

/**
    A checksum of samples as a file stores them: the left-justified integers of an integer
    format, the bit patterns of a floating-point one. The samples are taken two at a time,
    as one 64-bit word, in the order they come whatever the pieces they come in; each word
    is mixed with its position and the results are summed, so that a changed, lost or moved
    sample changes the sum, and the words need not wait for each other as in a chained hash.
    The writer keeps one of what it wrote, the read-back one of what the file gives back.
*/
class SampleChecksum
{
public:
    void add (const int* values, size_t count) noexcept { addSamples (values, count); }
    void add (const float* values, size_t count) noexcept { addSamples (values, count); }

    juce::uint64 getValue() const noexcept
    {
        // A last sample without its pair counts alone.
        return hasHalf ? sum + mix (half, position) : sum;
    }

private:
    static juce::uint64 mix (juce::uint64 pair, juce::uint64 place) noexcept
    {
        // The position spread over the word by an odd constant, a multiply by another and a
        // shift: every bit of both reaches the high bits that the shift folds back in.
        const auto mixed = (pair ^ place * 0xc2b2ae3d27d4eb4full) * 0x9e3779b97f4a7c15ull;
        return mixed ^ (mixed >> 29);
    }

    void addSamples (const void* values, size_t count) noexcept;

    juce::uint64 position = 0, sum = 0, half = 0;
    bool hasHalf = false;
};
