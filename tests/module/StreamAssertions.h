#pragma once

#include "StateStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace statestream
{
/** Byte-for-byte equality of two streams; a mismatch names the sizes, the first differing
    offset and the bytes around it, as hex, instead of listing every byte. */
inline testing::AssertionResult sameBytes (const Bytes& actual, const Bytes& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();

    const auto mismatch = std::mismatch (actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto offset = (size_t) (mismatch.first - actual.begin());

    const auto around = [offset] (const Bytes& bytes)
    {
        std::ostringstream out;
        const auto from = offset < 8 ? 0 : offset - 8;

        for (auto i = from; i < std::min (bytes.size(), offset + 16); ++i)
            out << (i == offset ? "[" : "") << std::hex << std::setw (2) << std::setfill ('0')
                << (int) (unsigned char) bytes[i] << (i == offset ? "]" : "") << ' ';

        return out.str();
    };

    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size()
           << " were expected; they differ from offset " << offset << "\n  actual:   " << around (actual)
           << "\n  expected: " << around (expected);
}
} // namespace statestream
