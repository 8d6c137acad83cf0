// Compares the crusher's vector powers with the C runtime's powf and pow over every value a
// parameter can take: every float from 0 to 24 dB for the drive and from 0 to 100 % for
// the trim and the grid scale, plus the negative subnormals that denormals-are-zero reads
// as zeros; all of them by default, or every n-th with --stride n. Each value is checked
// with denormals kept and again with flush-to-zero and denormals-are-zero on, both sides
// under the same mode, for every instruction set the machine runs, bit for bit. Exits 1 on
// any mismatch.

#include "dsp/kernels/CrusherKernels.h"
#include "tools/proofs/IdentityCheck.h"
#include "dsp/kernels/ParameterPowers.h"

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
using IdentityCheck::bitsOf;

constexpr std::uint32_t negativeSubnormals = 0x00800000; // -0 and the negative subnormals

/** One power, the floats it is checked for, and its two evaluations. */
struct Power
{
    const char* name;
    float end;
    bool drive; // float results from the tables' drives, else double results

    std::uint64_t count() const { return (std::uint64_t) bitsOf (end) + 1 + negativeSubnormals; }

    /** Value number i: the positive floats up to end, then -0 and the negative subnormals. */
    std::uint32_t pattern (std::uint64_t i) const
    {
        const auto positive = (std::uint64_t) bitsOf (end) + 1;
        return i < positive ? (std::uint32_t) i : (std::uint32_t) (0x80000000u + (i - positive));
    }
};

const Power powers[] = { { "drive", 24.0f, true }, { "trim", 100.0f, false }, { "grid scale", 100.0f, false } };

struct Totals : IdentityCheck::Totals
{
    std::atomic<std::uint64_t> fallbacks[3] {};
};

/** Evaluates power number p over the inputs, as raw result bits; returns the fallbacks. */
std::uint64_t evaluate (size_t p, const CrusherKernels* table, const float* input, size_t count,
                        std::vector<std::uint64_t>& bits)
{
    std::vector<float> floats (count);
    std::vector<double> doubles (count);
    std::uint64_t fallbacks = 0;

    if (p == 0)
        fallbacks = table != nullptr ? table->drives (input, floats.data(), count)
                                     : ParameterPowers::runtimeDrives (input, floats.data(), count);
    else if (p == 1)
        fallbacks = table != nullptr ? table->trims (input, doubles.data(), count)
                                     : ParameterPowers::runtimeTrims (input, doubles.data(), count);
    else
        fallbacks = table != nullptr ? table->gridScales (input, doubles.data(), count)
                                     : ParameterPowers::runtimeGridScales (input, doubles.data(), count);

    for (size_t i = 0; i < count; ++i)
    {
        if (p == 0)
            bits[i] = bitsOf (floats[i]);
        else
            std::memcpy (&bits[i], &doubles[i], sizeof (double));
    }

    return fallbacks;
}

void checkSlice (const std::vector<const CrusherKernels*>& tables, size_t p, std::uint64_t first,
                 std::uint64_t last, const IdentityCheck::Options& options, Totals& totals)
{
    std::vector<std::uint64_t> expected (IdentityCheck::batchSize), actual (IdentityCheck::batchSize);
    const auto& power = powers[p];
    std::uint64_t checked = 0, mismatches = 0, fallbacks = 0;

    const auto check = [&] (const float* input, size_t count, const char* modeName)
    {
        evaluate (p, nullptr, input, count, expected);

        for (const auto* table : tables)
        {
            fallbacks += evaluate (p, table, input, count, actual);

            for (size_t i = 0; i < count; ++i)
            {
                if (actual[i] == expected[i])
                    continue;

                ++mismatches;
                IdentityCheck::reportMismatch (totals, [&]
                {
                    std::printf ("mismatch [%s, %s, %s]: 0x%08" PRIx32 " (%.9g): table 0x%016" PRIx64
                                 ", runtime 0x%016" PRIx64 "\n",
                                 power.name, table->name, modeName, bitsOf (input[i]), (double) input[i],
                                 actual[i], expected[i]);
                });
            }

            checked += count;
        }
    };

    const auto pattern = [&] (std::uint64_t n) { return power.pattern (n); };
    IdentityCheck::forEachBatch (first, last, options, pattern, check);

    totals.checked += checked;
    totals.mismatches += mismatches;
    totals.fallbacks[p] += fallbacks;
}
} // namespace

int main (int argc, char** argv)
{
    IdentityCheck::Options options;

    if (! IdentityCheck::parse (argc, argv, powers[0].count(), options))
        return 2;

    const auto tables = IdentityCheck::tablesToCheck();
    Totals totals;
    std::uint64_t values = 0;

    for (const auto& power : powers)
        values += IdentityCheck::sampleCount (power.count(), options);

    // Every thread takes its share of every power in turn, so that the slow ones are
    // spread evenly.
    const auto seconds = IdentityCheck::runOnThreads (options, [&] (unsigned t)
    {
        for (size_t p = 0; p < std::size (powers); ++p)
        {
            const auto samples = IdentityCheck::sampleCount (powers[p].count(), options);
            checkSlice (tables, p, samples * t / options.threads, samples * (t + 1) / options.threads, options,
                        totals);
        }
    });

    std::printf ("powers against powf and pow: %" PRIu64 " values (stride %" PRIu64 ") x 2 modes x %zu tables = %" PRIu64
                 " evaluations, tables:",
                 values, options.stride, tables.size(), totals.checked.load());
    IdentityCheck::printSummaryEnd (tables, totals, options, seconds);

    for (size_t p = 0; p < std::size (powers); ++p)
    {
        const auto evaluations = 2 * tables.size() * IdentityCheck::sampleCount (powers[p].count(), options);
        std::printf ("%s: %" PRIu64 " of %" PRIu64 " evaluations (%.2f %%) went to the runtime\n", powers[p].name,
                     totals.fallbacks[p].load(), (std::uint64_t) evaluations,
                     100.0 * (double) totals.fallbacks[p].load() / (double) evaluations);
    }

    std::printf ("the stage uses: %s\n", CrusherKernels::best().name);

    return totals.mismatches == 0 ? 0 : 1;
}
