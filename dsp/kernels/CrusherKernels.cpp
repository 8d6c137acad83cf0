#include "CrusherKernels.h"
#include "FloatingPointMode.h"
#include "ParameterPowers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#ifndef QUENDRIX_VECTOR_ARCTANGENT
 #define QUENDRIX_VECTOR_ARCTANGENT 1
#endif

#ifndef QUENDRIX_VECTOR_POWERS
 #define QUENDRIX_VECTOR_POWERS 1
#endif

#ifndef QUENDRIX_AVX512_KERNELS
 #define QUENDRIX_AVX512_KERNELS 0
#endif

#if defined(__x86_64__)
extern const CrusherKernels sse2CrusherKernels;
extern const CrusherKernels runtimeMathsCrusherKernels;
extern const CrusherKernels avx2CrusherKernels;
#endif

#if QUENDRIX_AVX512_KERNELS
extern const CrusherKernels avx512CrusherKernels;
#endif

namespace
{
float floatFromBits (std::uint32_t bits) noexcept
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** Calls visit with batches of the bit patterns the start-up check covers. */
template <typename Visitor>
bool forEachCheckBatch (Visitor&& visit) noexcept
{
    constexpr size_t batchSize = 256;
    std::uint32_t batch[batchSize];
    size_t count = 0;

    const auto add = [&] (std::uint32_t bits)
    {
        batch[count++] = bits;

        if (count == batchSize)
        {
            count = 0;
            return visit (batch, batchSize);
        }

        return true;
    };

    // A spread over all patterns: multiplying by an odd constant permutes them, and the
    // first 2^17 multiples reach every sign and exponent, with every value of the low
    // mantissa bits equally often.
    for (std::uint32_t i = 0; i < (1u << 17); ++i)
        if (! add (i * 0x9e3779b1u))
            return false;

    // Both sides of every switch between the function's ranges and regimes, both signs:
    // 2^-12, 7/16, 11/16, 19/16, 39/16, 2^25, infinity, and the smallest subnormals.
    const std::uint32_t edges[] = { 0x39800000, 0x3ee00000, 0x3f300000, 0x3f980000, 0x401c0000,
                                    0x4c000000, 0x7f800000, 0x00000000 };

    for (const auto edge : edges)
        for (std::uint32_t offset = 0; offset < 512; ++offset)
            for (const auto sign : { 0u, 0x80000000u })
                if (! add (sign | (edge - 256u + offset)) || ! add (sign | (edge + offset)))
                    return false;

    return count == 0 || visit (batch, count);
}

bool arctangentMatchesInCurrentMode (const CrusherKernels& kernels) noexcept
{
    return forEachCheckBatch ([&] (const std::uint32_t* bits, size_t count)
    {
        float input[256], output[256];

        for (size_t i = 0; i < count; ++i)
            input[i] = floatFromBits (bits[i]);

        kernels.arctangent (input, output, count);

        for (size_t i = 0; i < count; ++i)
            if (bitsOf (output[i]) != bitsOf (atanf (input[i])))
                return false;

        return true;
    });
}

/** Calls visit with batches of the parameter values from 0 to end that the start-up check
    of the powers covers: a spread over the whole range, both ends, the multiples of 6.25
    (where the grid scales are powers of two), and the negative subnormals that
    denormals-are-zero turns into zeros. */
template <typename Visitor>
bool forEachParameterBatch (float end, Visitor&& visit) noexcept
{
    constexpr size_t batchSize = 256;
    float batch[batchSize];
    size_t count = 0;

    const auto add = [&] (std::uint32_t bits)
    {
        batch[count++] = floatFromBits (bits);

        if (count == batchSize)
        {
            count = 0;
            return visit (batch, batchSize);
        }

        return true;
    };

    const std::uint32_t last = bitsOf (end);

    // The same permutation as the arctangent's, scaled onto the range's patterns.
    for (std::uint32_t i = 0; i < (1u << 14); ++i)
        if (! add ((std::uint32_t) (((std::uint64_t) (i * 0x9e3779b1u) * (last + 1)) >> 32)))
            return false;

    for (std::uint32_t offset = 0; offset < 256; ++offset)
        if (! add (offset) || ! add (last - offset) || ! add (0x80000000u + offset * 0x7fffu))
            return false;

    for (int step = 1; 6.25f * (float) step < end; ++step)
        for (std::uint32_t offset = 0; offset < 32; ++offset)
            if (! add (bitsOf (6.25f * (float) step) - 16u + offset))
                return false;

    return count == 0 || visit (batch, count);
}

bool powersMatchInCurrentMode (const CrusherKernels& kernels) noexcept
{
    const auto drivesMatch = forEachParameterBatch (24.0f, [&] (const float* gainDb, size_t count)
    {
        float table[256], runtime[256];
        kernels.drives (gainDb, table, count);
        ParameterPowers::runtimeDrives (gainDb, runtime, count);
        return std::memcmp (table, runtime, count * sizeof (float)) == 0;
    });

    return drivesMatch && forEachParameterBatch (100.0f, [&] (const float* percent, size_t count)
    {
        double table[256], runtime[256];
        kernels.trims (percent, table, count);
        ParameterPowers::runtimeTrims (percent, runtime, count);

        if (std::memcmp (table, runtime, count * sizeof (double)) != 0)
            return false;

        kernels.gridScales (percent, table, count);
        ParameterPowers::runtimeGridScales (percent, runtime, count);
        return std::memcmp (table, runtime, count * sizeof (double)) == 0;
    });
}

/** Runs check in the mode the signal path runs in (FloatingPointMode::processing), once
    with denormals kept and once with flush-to-zero and denormals-are-zero set, whatever mode
    the calling thread has, and restores the thread's mode. */
template <typename Check>
bool inBothModes (Check&& check) noexcept
{
    const FloatingPointMode::ScopedProcessingMode processingMode;
    const auto mode = FloatingPointMode::get();

    FloatingPointMode::set (mode & ~FloatingPointMode::flushDenormals);
    bool matches = check();

    FloatingPointMode::set (mode);
    matches = matches && check();

    return matches;
}

const CrusherKernels& chooseKernels() noexcept
{
    if (QUENDRIX_VECTOR_ARCTANGENT && QUENDRIX_VECTOR_POWERS)
    {
#if defined(__x86_64__)
        const auto* widest = CrusherKernels::avx512();

        if (widest == nullptr)
            widest = CrusherKernels::avx2();

        const CrusherKernels* candidates[] = { widest != nullptr ? widest : &CrusherKernels::sse2() };
#else
        const CrusherKernels* candidates[] = { &CrusherKernels::portable(),
                                               &CrusherKernels::portableRuntimeArctangent() };
#endif

        for (const auto* candidate : candidates)
            if (CrusherKernels::arctangentMatchesRuntime (*candidate) && CrusherKernels::powersMatchRuntime (*candidate))
                return *candidate;
    }

    return CrusherKernels::runtimeMaths();
}
} // namespace

const CrusherKernels& CrusherKernels::best() noexcept
{
    static const CrusherKernels& chosen = chooseKernels();
    return chosen;
}

#if defined(__x86_64__)
const CrusherKernels& CrusherKernels::sse2() noexcept { return sse2CrusherKernels; }

const CrusherKernels* CrusherKernels::avx2() noexcept
{
    // libgcc's check includes the OS's support for the AVX register state.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") ? &avx2CrusherKernels : nullptr;
}

const CrusherKernels* CrusherKernels::avx512() noexcept
{
#if QUENDRIX_AVX512_KERNELS
    // libgcc's check includes the OS's support for the AVX-512 register state.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") ? &avx512CrusherKernels : nullptr;
#else
    return nullptr;
#endif
}

const CrusherKernels& CrusherKernels::runtimeMaths() noexcept { return runtimeMathsCrusherKernels; }
#endif

bool CrusherKernels::arctangentMatchesRuntime (const CrusherKernels& kernels) noexcept
{
    return ! kernels.vectorArctangent || inBothModes ([&] { return arctangentMatchesInCurrentMode (kernels); });
}

bool CrusherKernels::powersMatchRuntime (const CrusherKernels& kernels) noexcept
{
    return ! kernels.vectorPowers || inBothModes ([&] { return powersMatchInCurrentMode (kernels); });
}
