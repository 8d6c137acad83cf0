// Compares the crusher's vectorised arctangent with the C runtime's atanf for float
// bit patterns: all 2^32 of them by default, or every n-th with --stride n. Each pattern
// is checked with denormals kept and again with flush-to-zero and denormals-are-zero on,
// both sides evaluated under the same mode, for every instruction set the machine runs.
// Results are compared bit for bit, NaN payloads included. Exits 1 on any mismatch.

#include "dsp/kernels/CrusherKernels.h"
#include "dsp/kernels/FloatingPointMode.h"
#include "tools/proofs/IdentityCheck.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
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
constexpr std::uint64_t patternCount = std::uint64_t { 1 } << 32;
constexpr size_t batchSize = 4096;

struct Totals
{
    std::atomic<std::uint64_t> checked { 0 };
    std::atomic<std::uint64_t> mismatches { 0 };
    std::mutex reportLock;
    int reported = 0;
};

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

void checkSlice (const std::vector<const CrusherKernels*>& tables, std::uint64_t first, std::uint64_t last,
                 const IdentityCheck::Options& options, Totals& totals)
{
    std::vector<float> input (batchSize), expected (batchSize), actual (batchSize);
    const auto mode = FloatingPointMode::get() & ~FloatingPointMode::flushDenormals;
    std::uint64_t checked = 0, mismatches = 0;

    // Sample numbers first, first + 1, ... map to patterns sample * stride, so that the
    // slices together cover every stride-th pattern exactly once.
    for (auto sample = first; sample < last;)
    {
        const auto count = (size_t) std::min<std::uint64_t> (batchSize, last - sample);

        for (size_t i = 0; i < count; ++i)
        {
            const auto bits = (std::uint32_t) ((sample + i) * options.stride);
            std::memcpy (&input[i], &bits, sizeof (bits));
        }

        for (const auto floatMode : { mode, mode | FloatingPointMode::flushDenormals })
        {
            FloatingPointMode::set (floatMode);

            for (size_t i = 0; i < count; ++i)
                expected[i] = atanf (input[i]);

            for (const auto* table : tables)
            {
                table->arctangent (input.data(), actual.data(), count);

                for (size_t i = 0; i < count; ++i)
                {
                    if (bitsOf (actual[i]) == bitsOf (expected[i]))
                        continue;

                    ++mismatches;
                    std::lock_guard<std::mutex> lock (totals.reportLock);

                    if (totals.reported++ < 20)
                        std::printf ("mismatch [%s, %s]: x = 0x%08" PRIx32 " (%.9g): table 0x%08" PRIx32
                                     ", atanf 0x%08" PRIx32 "\n",
                                     table->name, floatMode == mode ? "denormals kept" : "FTZ/DAZ", bitsOf (input[i]),
                                     (double) input[i], bitsOf (actual[i]), bitsOf (expected[i]));
                }
            }

            checked += count;
        }

        sample += count;
    }

    FloatingPointMode::set (mode);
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

    const auto samples = (patternCount + options.stride - 1) / options.stride;
    const auto start = std::chrono::steady_clock::now();
    Totals totals;
    std::vector<std::thread> workers;

    for (unsigned t = 0; t < options.threads; ++t)
    {
        const auto first = samples * t / options.threads;
        const auto last = samples * (t + 1) / options.threads;
        workers.emplace_back ([&, first, last] { checkSlice (tables, first, last, options, totals); });
    }

    for (auto& worker : workers)
        worker.join();

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const auto checked = totals.checked.load();
    const auto mismatches = totals.mismatches.load();

    std::printf ("arctangent against atanf: %" PRIu64 " patterns (stride %" PRIu64 ") x 2 modes = %" PRIu64
                 " evaluations, tables:",
                 samples, options.stride, checked);

    for (const auto* table : tables)
        std::printf (" %s", table->name);

    std::printf ("; %" PRIu64 " mismatches; %u threads, %.2f s\n", mismatches, options.threads, elapsed.count());
    std::printf ("the stage uses: %s\n", CrusherKernels::best().name);

    return mismatches == 0 ? 0 : 1;
}
