#pragma once

#include "dsp/kernels/CrusherKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

/** What the exhaustive identity checks share: their command line and the kernel tables they
    compare against the C runtime. */
namespace IdentityCheck
{
struct Options
{
    std::uint64_t stride = 1; // every stride-th input
    unsigned threads = 0;     // the machine's count when 0
};

/** Reads "[--stride N] [--threads N]"; prints the usage and returns false for anything else
    or for a stride that would leave fewer than two of the inputCount inputs. */
inline bool parse (int argc, char** argv, std::uint64_t inputCount, Options& options)
{
    auto ok = true;

    for (int i = 1; i < argc && ok; ++i)
    {
        const std::string arg = argv[i];

        if (arg == "--stride" && i + 1 < argc)
            options.stride = std::strtoull (argv[++i], nullptr, 10);
        else if (arg == "--threads" && i + 1 < argc)
            options.threads = (unsigned) std::strtoul (argv[++i], nullptr, 10);
        else
            ok = false;
    }

    if (! ok || options.stride < 1 || options.stride >= inputCount)
    {
        std::fprintf (stderr, "usage: %s [--stride N] [--threads N]\n", argv[0]);
        return false;
    }

    if (options.threads == 0)
        options.threads = std::max (1u, std::thread::hardware_concurrency());

    return true;
}

/** Every table with vector functions that the stage may choose on this machine: SSE2 always
    and AVX2 where the processor has it on x86-64, the generic vectors' table elsewhere. */
inline std::vector<const CrusherKernels*> tablesToCheck()
{
#if defined(__x86_64__)
    std::vector<const CrusherKernels*> tables { &CrusherKernels::sse2() };

    if (const auto* avx2 = CrusherKernels::avx2())
        tables.push_back (avx2);
#else
    std::vector<const CrusherKernels*> tables { &CrusherKernels::portable() };
#endif

    return tables;
}
} // namespace IdentityCheck
