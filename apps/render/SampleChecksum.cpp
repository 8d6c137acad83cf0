#include "SampleChecksum.h"

#include "WideVectors.h"

QUENDRIX_WIDE_VECTORS void SampleChecksum::addSamples (const void* values, size_t count) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (values);
    size_t i = 0;

    if (hasHalf && count > 0)
    {
        juce::uint32 second;
        std::memcpy (&second, bytes, sizeof (second));
        sum += mix (half | (juce::uint64) second << 32, position++);
        hasHalf = false;
        i = 1;
    }

    auto added = sum;
    auto place = position;

    for (; i + 1 < count; i += 2)
    {
        juce::uint64 pair;
        std::memcpy (&pair, bytes + i * sizeof (juce::uint32), sizeof (pair));
        added += mix (pair, place++);
    }

    sum = added;
    position = place;

    if (i < count)
    {
        juce::uint32 first;
        std::memcpy (&first, bytes + i * sizeof (first), sizeof (first));
        half = first;
        hasHalf = true;
    }
}
