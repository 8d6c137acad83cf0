// Compares the crusher's vector powers with the C runtime's powf and pow over every value a
// parameter can take: every float from 0 to 24 dB for the drive and from 0 to 100 % for
// the trim and the grid scale, plus the negative subnormals that denormals-are-zero reads
// as zeros; all of them by default, or every n-th with --stride n. Each value is checked
// with denormals kept and again with flush-to-zero and denormals-are-zero on, both sides
// under the same mode, for every instruction set the machine runs, bit for bit. Exits 1 on
// any mismatch.

#include "dsp/kernels/CrusherKernels.h"
#include "dsp/kernels/FloatingPointMode.h"
#include "tools/proofs/IdentityCheck.h"
#include "dsp/kernels/ParameterPowers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr size_t batchSize = 4096;
constexpr std::uint32_t negativeSubnormals = 0x00800000; // -0 and the negative subnormals

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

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

struct Totals
{
    std::atomic<std::uint64_t> checked { 0 };
    std::atomic<std::uint64_t> mismatches { 0 };
    std::atomic<std::uint64_t> fallbacks[3] {};
    std::mutex reportLock;
    int reported = 0;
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
    std::vector<float> input (batchSize);
    std::vector<std::uint64_t> expected (batchSize), actual (batchSize);
    const auto mode = FloatingPointMode::get() & ~FloatingPointMode::flushDenormals;
    const auto& power = powers[p];
    std::uint64_t checked = 0, mismatches = 0, fallbacks = 0;

    for (auto sample = first; sample < last;)
    {
        const auto count = (size_t) std::min<std::uint64_t> (batchSize, last - sample);

        for (size_t i = 0; i < count; ++i)
        {
            const auto bits = power.pattern ((sample + i) * options.stride);
            std::memcpy (&input[i], &bits, sizeof (bits));
        }

        for (const auto floatMode : { mode, mode | FloatingPointMode::flushDenormals })
        {
            FloatingPointMode::set (floatMode);
            evaluate (p, nullptr, input.data(), count, expected);

            for (const auto* table : tables)
            {
                fallbacks += evaluate (p, table, input.data(), count, actual);

                for (size_t i = 0; i < count; ++i)
                {
                    if (actual[i] == expected[i])
                        continue;

                    ++mismatches;
                    std::lock_guard<std::mutex> lock (totals.reportLock);

                    if (totals.reported++ < 20)
                        std::printf ("mismatch [%s, %s, %s]: 0x%08" PRIx32 " (%.9g): table 0x%016" PRIx64
                                     ", runtime 0x%016" PRIx64 "\n",
                                     power.name, table->name, floatMode == mode ? "denormals kept" : "FTZ/DAZ",
                                     bitsOf (input[i]), (double) input[i], actual[i], expected[i]);
                }

                checked += count;
            }
        }

        sample += count;
    }

    FloatingPointMode::set (mode);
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

    const auto start = std::chrono::steady_clock::now();
    Totals totals;
    std::vector<std::thread> workers;
    std::uint64_t values = 0;

    for (const auto& power : powers)
        values += (power.count() + options.stride - 1) / options.stride;

    // Every thread takes its share of every power in turn, so that the slow ones are
    // spread evenly.
    for (unsigned t = 0; t < options.threads; ++t)
    {
        workers.emplace_back ([&, t]
        {
            for (size_t p = 0; p < std::size (powers); ++p)
            {
                const auto samples = (powers[p].count() + options.stride - 1) / options.stride;
                checkSlice (tables, p, samples * t / options.threads, samples * (t + 1) / options.threads, options,
                            totals);
            }
        });
    }

    for (auto& worker : workers)
        worker.join();

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const auto checked = totals.checked.load();
    const auto mismatches = totals.mismatches.load();

    std::printf ("powers against powf and pow: %" PRIu64 " values (stride %" PRIu64 ") x 2 modes x %zu tables = %" PRIu64
                 " evaluations, tables:",
                 values, options.stride, tables.size(), checked);

    for (const auto* table : tables)
        std::printf (" %s", table->name);

    std::printf ("; %" PRIu64 " mismatches; %u threads, %.2f s\n", mismatches, options.threads, elapsed.count());

    for (size_t p = 0; p < std::size (powers); ++p)
    {
        const auto evaluations = 2 * tables.size() * ((powers[p].count() + options.stride - 1) / options.stride);
        std::printf ("%s: %" PRIu64 " of %" PRIu64 " evaluations (%.2f %%) went to the runtime\n", powers[p].name,
                     totals.fallbacks[p].load(), (std::uint64_t) evaluations,
                     100.0 * (double) totals.fallbacks[p].load() / (double) evaluations);
    }

    std::printf ("the stage uses: %s\n", CrusherKernels::best().name);

    return mismatches == 0 ? 0 : 1;
}
