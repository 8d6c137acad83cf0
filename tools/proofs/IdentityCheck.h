#pragma once

#include "dsp/kernels/CrusherKernels.h"
#include "dsp/kernels/FloatingPointMode.h"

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

/** What the exhaustive identity checks share: their command line, the kernel tables they
    compare against the C runtime, and how a run walks its inputs, spreads them over threads
    and adds up what it found. */
namespace IdentityCheck
{
constexpr size_t batchSize = 4096;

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
    and AVX2 and AVX-512 where the processor has them on x86-64, the generic vectors' table
    elsewhere. */
inline std::vector<const CrusherKernels*> tablesToCheck()
{
#if defined(__x86_64__)
    std::vector<const CrusherKernels*> tables { &CrusherKernels::sse2() };

    if (const auto* avx2 = CrusherKernels::avx2())
        tables.push_back (avx2);

    if (const auto* avx512 = CrusherKernels::avx512())
        tables.push_back (avx512);
#else
    std::vector<const CrusherKernels*> tables { &CrusherKernels::portable() };
#endif

    return tables;
}

inline std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** How many of inputCount inputs a run checks: every stride-th, the first included. */
inline std::uint64_t sampleCount (std::uint64_t inputCount, const Options& options)
{
    return (inputCount + options.stride - 1) / options.stride;
}

/** What the threads of a run add up. */
struct Totals
{
    std::atomic<std::uint64_t> checked { 0 };
    std::atomic<std::uint64_t> mismatches { 0 };
    std::mutex reportLock;
    int reported = 0;
};

/** Prints one mismatch through print, for the first 20 of a run only; under the lock, so
    that the threads' lines stay whole. */
template <typename Print>
void reportMismatch (Totals& totals, Print&& print)
{
    std::lock_guard<std::mutex> lock (totals.reportLock);

    if (totals.reported++ < 20)
        print();
}

/** Calls check (input, count, modeName) on the batches of sample numbers first to last,
    sample n being the float with the bits patternOf (n * stride), so that the slices of a
    run together cover every stride-th input exactly once. Each batch is checked with
    denormals kept and again with flush-to-zero and denormals-are-zero on, so that both
    sides of a comparison run under the same mode; the thread is left with denormals kept. */
template <typename PatternOf, typename Check>
void forEachBatch (std::uint64_t first, std::uint64_t last, const Options& options, PatternOf&& patternOf,
                   Check&& check)
{
    std::vector<float> input (batchSize);
    const auto kept = FloatingPointMode::get() & ~FloatingPointMode::flushDenormals;

    for (auto sample = first; sample < last;)
    {
        const auto count = (size_t) std::min<std::uint64_t> (batchSize, last - sample);

        for (size_t i = 0; i < count; ++i)
        {
            const std::uint32_t bits = patternOf ((sample + i) * options.stride);
            std::memcpy (&input[i], &bits, sizeof (bits));
        }

        for (const auto mode : { kept, kept | FloatingPointMode::flushDenormals })
        {
            FloatingPointMode::set (mode);
            check (input.data(), count, mode == kept ? "denormals kept" : "FTZ/DAZ");
        }

        sample += count;
    }

    FloatingPointMode::set (kept);
}

/** Runs work (t) on thread t of the options' threads; returns the seconds until all ended. */
template <typename Work>
double runOnThreads (const Options& options, Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;

    for (unsigned t = 0; t < options.threads; ++t)
        workers.emplace_back ([&work, t] { work (t); });

    for (auto& worker : workers)
        worker.join();

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

/** Ends the summary line that the caller began: the tables, the mismatches and the time. */
inline void printSummaryEnd (const std::vector<const CrusherKernels*>& tables, const Totals& totals,
                             const Options& options, double seconds)
{
    for (const auto* table : tables)
        std::printf (" %s", table->name);

    std::printf ("; %" PRIu64 " mismatches; %u threads, %.2f s\n", totals.mismatches.load(), options.threads,
                 seconds);
}
} // namespace IdentityCheck
