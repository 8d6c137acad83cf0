// Compares the crusher's vectorised arctangent with the C runtime's atanf for float
// bit patterns: all 2^32 of them by default, or every n-th with --stride n. Each pattern
// is checked with denormals kept and again with flush-to-zero and denormals-are-zero on,
// both sides evaluated under the same mode, for every instruction set the machine runs.
// Results are compared bit for bit, NaN payloads included. Exits 1 on any mismatch.

#include "dsp/kernels/CrusherKernels.h"
#include "tools/proofs/IdentityCheck.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
constexpr std::uint64_t patternCount = std::uint64_t { 1 } << 32;

void checkSlice (const std::vector<const CrusherKernels*>& tables, std::uint64_t first, std::uint64_t last,
                 const IdentityCheck::Options& options, IdentityCheck::Totals& totals)
{
    using IdentityCheck::bitsOf;
    std::vector<float> expected (IdentityCheck::batchSize), actual (IdentityCheck::batchSize);
    std::uint64_t checked = 0, mismatches = 0;

    const auto check = [&] (const float* input, size_t count, const char* modeName)
    {
        for (size_t i = 0; i < count; ++i)
            expected[i] = atanf (input[i]);

        for (const auto* table : tables)
        {
            table->arctangent (input, actual.data(), count);

            for (size_t i = 0; i < count; ++i)
            {
                if (bitsOf (actual[i]) == bitsOf (expected[i]))
                    continue;

                ++mismatches;
                IdentityCheck::reportMismatch (totals, [&]
                {
                    std::printf ("mismatch [%s, %s]: x = 0x%08" PRIx32 " (%.9g): table 0x%08" PRIx32
                                 ", atanf 0x%08" PRIx32 "\n",
                                 table->name, modeName, bitsOf (input[i]), (double) input[i],
                                 bitsOf (actual[i]), bitsOf (expected[i]));
                });
            }
        }

        checked += count;
    };

    const auto pattern = [] (std::uint64_t n) { return (std::uint32_t) n; };
    IdentityCheck::forEachBatch (first, last, options, pattern, check);

    totals.checked += checked;
    totals.mismatches += mismatches;
}
} // namespace

int main (int argc, char** argv)
{
    IdentityCheck::Options options;

    if (! IdentityCheck::parse (argc, argv, patternCount, options))
        return 2;

    const auto tables = IdentityCheck::tablesToCheck();
    const auto samples = IdentityCheck::sampleCount (patternCount, options);
    IdentityCheck::Totals totals;

    const auto seconds = IdentityCheck::runOnThreads (options, [&] (unsigned t)
    {
        checkSlice (tables, samples * t / options.threads, samples * (t + 1) / options.threads, options, totals);
    });

    std::printf ("arctangent against atanf: %" PRIu64 " patterns (stride %" PRIu64 ") x 2 modes = %" PRIu64
                 " evaluations, tables:",
                 samples, options.stride, totals.checked.load());
    IdentityCheck::printSummaryEnd (tables, totals, options, seconds);
    std::printf ("the stage uses: %s\n", CrusherKernels::best().name);

    return totals.mismatches == 0 ? 0 : 1;
}
