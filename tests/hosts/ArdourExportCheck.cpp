// Compares a session's export with the reference arithmetic: every sample of the master
// bus is the crushed sample of the recorded source at the same position, with the three
// values fixed (the ramps from the defaults ended before the export), and silence crushed
// where the region does not reach.
//   quendrix_ardour_export_check EXPORT.wav BIT_DEPTH GAIN MIX REGION_START LEFT.wav RIGHT.wav

#include "dsp/CrusherReference.h"

#include "common/SndfileChannels.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace
{
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 8)
    {
        std::cerr << "usage: quendrix_ardour_export_check EXPORT.wav BIT_DEPTH GAIN MIX REGION_START LEFT.wav RIGHT.wav\n";
        return 2;
    }

    const auto exported = sndfilechannels::read (argv[1]);
    const auto bitDepth = std::strtof (argv[2], nullptr), gain = std::strtof (argv[3], nullptr),
               mix = std::strtof (argv[4], nullptr);
    const auto regionStart = std::strtoll (argv[5], nullptr, 10);
    const std::vector<std::vector<float>> sources { sndfilechannels::read (argv[6]).at (0), sndfilechannels::read (argv[7]).at (0) };

    if (exported.size() != 2 || exported[0].empty())
    {
        std::cerr << "the export is not a stereo file with samples\n";
        return 1;
    }

    size_t mismatches = 0, nonSilent = 0;

    for (size_t c = 0; c < 2; ++c)
    {
        for (size_t i = 0; i < exported[c].size(); ++i)
        {
            const auto at = (long long) i - regionStart;
            const auto input = at >= 0 && at < (long long) sources[c].size() ? sources[c][(size_t) at] : 0.0f;
            const auto expected = CrusherReference::crushSample (input, gain, mix, bitDepth);

            if (exported[c][i] != 0.0f)
                ++nonSilent;

            if (bitsOf (exported[c][i]) != bitsOf (expected) && mismatches++ < 5)
                std::cerr << "channel " << c << " sample " << i << ": " << exported[c][i] << " where the reference gives "
                          << expected << '\n';
        }
    }

    std::cout << exported[0].size() << " frames, " << nonSilent << " samples not silent, " << mismatches
              << " differing from the reference\n";
    return mismatches == 0 && nonSilent > exported[0].size() ? 0 : 1;
}
