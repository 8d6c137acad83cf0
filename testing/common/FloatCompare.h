#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline std::uint32_t floatBits (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** Bit-for-bit equality, where any NaN equals any NaN (the payload is not ours to fix). */
inline bool sameFloat (float a, float b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);

    return floatBits (a) == floatBits (b);
}

/** Compares two channel sets sample by sample and reports the first mismatch. */
inline testing::AssertionResult sameChannels (const std::vector<std::vector<float>>& actual,
                                              const std::vector<std::vector<float>>& expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << "channel count " << actual.size() << " != " << expected.size();

    for (size_t c = 0; c < actual.size(); ++c)
    {
        if (actual[c].size() != expected[c].size())
            return testing::AssertionFailure() << "channel " << c << " length differs";

        for (size_t i = 0; i < actual[c].size(); ++i)
            if (! sameFloat (actual[c][i], expected[c][i]))
                return testing::AssertionFailure()
                       << "channel " << c << " sample " << i << ": " << std::to_string (actual[c][i])
                       << " (0x" << std::hex << floatBits (actual[c][i]) << ") != " << std::to_string (expected[c][i])
                       << " (0x" << floatBits (expected[c][i]) << ")";
    }

    return testing::AssertionSuccess();
}
