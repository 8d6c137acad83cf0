#pragma once

// The vector evaluation of the crusher's three powers (ParameterPowers.h), eight values at
// a time. Included only by the kernels' translation units, so that each instruction set
// compiles it with its own vector registers; everything here has internal linkage, so no
// copy built for one instruction set can be merged with another at link time.

#include "ParameterPowers.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__AVX512F__)
 #include "SimdAvx512.h"
#endif

namespace
{
namespace ParameterPowersImpl
{
/** A value as the unevaluated sum of two doubles, the second below half an ulp of the first. */
struct DoubleDouble
{
    double hi, lo;
};

/** The exact product of two doubles (Dekker's method, no fused operations needed). */
constexpr DoubleDouble exactProduct (double a, double b) noexcept
{
    constexpr double splitter = 134217729.0; // 2^27 + 1
    const double ta = splitter * a, aHigh = ta - (ta - a), aLow = a - aHigh;
    const double tb = splitter * b, bHigh = tb - (tb - b), bLow = b - bHigh;
    const double product = a * b;
    const double error = ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
    return { product, error };
}

constexpr DoubleDouble multiply (DoubleDouble a, DoubleDouble b) noexcept
{
    const auto product = exactProduct (a.hi, b.hi);
    const double lo = product.lo + (a.hi * b.lo + a.lo * b.hi);
    const double hi = product.hi + lo;
    return { hi, lo - (hi - product.hi) };
}

/** 2^(j / 256) for j = 0 to 255, each to about 2^-100, built from the roots
    2^(1 / 2^b), b = 8 ... 1 (to 106 bits, worked out with decimal arithmetic). */
constexpr std::array<DoubleDouble, 256> makeExp2Table() noexcept
{
    constexpr DoubleDouble roots[8] = { { 0x1.00b1afa5abcbfp+0, -0x1.4f6b2a7609f71p-55 },
                                        { 0x1.0163da9fb3335p+0, 0x1.b61299ab8cdb7p-54 },
                                        { 0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56 },
                                        { 0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55 },
                                        { 0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54 },
                                        { 0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55 },
                                        { 0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55 },
                                        { 0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54 } };
    std::array<DoubleDouble, 256> table {};

    for (int j = 0; j < 256; ++j)
    {
        DoubleDouble value { 1.0, 0.0 };

        for (int b = 0; b < 8; ++b)
            if ((j & (1 << b)) != 0)
                value = multiply (value, roots[b]);

        table[(size_t) j] = value;
    }

    return table;
}

constexpr auto exp2Table = makeExp2Table();

/** log2 (10) to 106 bits. */
constexpr DoubleDouble log2Of10 { 0x1.a934f0979a371p+1, 0x1.7f2495fb7fa6dp-53 };

/** 10^(-j / 512) for j = 0 to 7, to 106 bits (worked out with decimal arithmetic). */
constexpr DoubleDouble exp10Table[8] = { { 0x1.0000000000000p+0, 0x0.0p+0 },
                                         { 0x1.fdb3dc98c30efp-1, -0x1.a3e4fcca26441p-55 },
                                         { 0x1.fb6a5ccad9b08p-1, -0x1.3953c7d6e2b6dp-57 },
                                         { 0x1.f9237d8e33179p-1, 0x1.30d124fb27ec1p-58 },
                                         { 0x1.f6df3bde39efep-1, 0x1.30612e13e8f24p-55 },
                                         { 0x1.f49d94b9d05e3p-1, -0x1.0a8522fb54f3ep-55 },
                                         { 0x1.f25e85234c049p-1, -0x1.19b71ae7c2688p-57 },
                                         { 0x1.f0220a20720bdp-1, 0x1.41ca5a32d8384p-59 } };

/** A rounded result is trusted only if its distance to the rounded value stays below half
    an ulp when enlarged by this factor, that is, if the value lies more than 1/64 ulp from
    halfway between two doubles. Without this margin, the results that disagree with pow
    lie at most 0.0118 ulp (trim) and 0.0078 ulp (grid scale) from halfway, measured over
    every value of the ranges. */
constexpr double doubleTailFactor = 32.0 / 31.0;

/** The same for results rounded to float, with a margin of 1/256 of a float's ulp: without
    it, the results that disagree with powf lie at most 0.0017 ulp from halfway. */
constexpr double floatTailFactor = 128.0 / 127.0;

// Four values per vector in GCC's generic vectors, one AVX or two SSE2 registers (eight, one
// register, with AVX-512), and two vectors side by side: the chain of one evaluation is
// long, and several of them at once keep the arithmetic units busy.
#if defined(__AVX512F__)
constexpr size_t lanes = 8;
#else
constexpr size_t lanes = 4;
#endif
constexpr size_t step = 2 * lanes;
using Floats = float __attribute__ ((vector_size (4 * lanes)));
using Ints = std::int32_t __attribute__ ((vector_size (4 * lanes)));
using Doubles = double __attribute__ ((vector_size (8 * lanes)));
using Longs = std::int64_t __attribute__ ((vector_size (8 * lanes)));
using Bits = std::uint64_t __attribute__ ((vector_size (8 * lanes)));

// The vectors go in and out of functions by reference only: passed by value, four doubles
// travel in one AVX register or in memory depending on the instruction set the translation
// unit is built for, so the same signature would mean two calling conventions.

/** The table's high and low parts at each lane's index, built in registers: storing the
    lanes one by one and loading the vector would stall. */
template <typename Table, size_t... lane>
__attribute__ ((always_inline)) inline void gatherEntries (const Table& table, const Bits& index, Doubles& high,
                                                           Doubles& low, std::index_sequence<lane...>) noexcept
{
    high = Doubles { table[(size_t) index[lane]].hi... };
    low = Doubles { table[(size_t) index[lane]].lo... };
}

template <typename Table>
__attribute__ ((always_inline)) inline void gatherEntries (const Table& table, const Bits& index, Doubles& high,
                                                           Doubles& low) noexcept
{
    gatherEntries (table, index, high, low, std::make_index_sequence<lanes> {});
}

/** 2^(hi + lo) in each lane as sum + tail, times the power of two scale, for |hi| up to a
    few hundred and |lo| below an ulp of hi. In full precision sum + tail is within about
    2^-61 of the value, relative to it; the short form, for results rounded to float, only
    within about 2^-42 (far below a float's 2^-24) and its tail is 0. */
struct Exp2Parts
{
    Doubles sum, tail, scale;
};

template <bool fullPrecision>
__attribute__ ((always_inline)) inline Exp2Parts exp2Parts (const Doubles& hi, const Doubles& lo) noexcept
{
    // k = round (256 hi), read from the low bits of the shifted sum; the remainder r is at
    // most 1/512 and hi - k / 256 is exact.
    constexpr double shifter = 0x1.8p52;
    constexpr std::uint64_t shifterBits = 0x4338000000000000u;
    const Doubles shifted = hi * 256.0 + shifter;
    const Doubles kd = shifted - shifter;
    const Doubles r = (hi - kd * 0x1p-8) + lo;
    const auto k = (Bits) shifted - shifterBits; // modulo 2^64 where k is negative
    const auto j = k & 255u;

    // 2^((k - j) / 256), built in the exponent field.
    constexpr std::uint64_t one = 0x3ff0000000000000u;
    const auto scale = (Doubles) (((k - j) << 44) + one);

    Doubles tableHigh, tableLow;
    gatherEntries (exp2Table, j, tableHigh, tableLow);

    if constexpr (! fullPrecision)
    {
        // 2^r - 1 by its Taylor series up to r^3: coefficients ln(2)^i / i!.
        const Doubles p = r * (0x1.62e42fefa39efp-1 + r * (0x1.ebfbdff82c58fp-3 + r * 0x1.c6b08d704a0c0p-5));
        return { tableHigh + tableHigh * p, Doubles {}, scale };
    }
    else
    {
        // The same up to r^6.
        const Doubles p = r * (0x1.62e42fefa39efp-1
                               + r * (0x1.ebfbdff82c58fp-3
                                      + r * (0x1.c6b08d704a0c0p-5
                                             + r * (0x1.3b2ab6fba4e77p-7
                                                    + r * (0x1.5d87fe78a6731p-10 + r * 0x1.430912f86c787p-13)))));

        const Doubles s = tableLow + tableHigh * p;
        const Doubles sum = tableHigh + s;
        const Doubles tail = (tableHigh - sum) + s;
        return { sum, tail, scale };
    }
}

/** 2^(hi + lo) rounded to double, exact scaling included as long as the result is normal;
    lanes whose rounding the evaluation cannot decide are set in uncertain. */
__attribute__ ((always_inline)) inline void exp2 (const Doubles& hi, const Doubles& lo, Doubles& result,
                                                  Longs& uncertain) noexcept
{
    const auto parts = exp2Parts<true> (hi, lo);
    uncertain |= (parts.sum + parts.tail * doubleTailFactor != parts.sum);
    result = parts.sum * parts.scale;
}

/** The values of the lanes, with the lanes outside 0 to end (and NaNs) replaced by 0 and
    set in outside. */
__attribute__ ((always_inline)) inline void loadInRange (const float* source, float end, Floats& result,
                                                         Longs& outside) noexcept
{
    Floats values;
    std::memcpy (&values, source, sizeof (values));

    const Ints inside = (values >= 0.0f) & (values <= end);
    outside = __builtin_convertvector (~inside, Longs);
    result = (Floats) ((Ints) values & inside);
}

__attribute__ ((always_inline)) inline void gridScaleLanes (const float* bitDepthPercent, Doubles& gridScale,
                                                            Longs& uncertain) noexcept
{
    Floats inRange;
    loadInRange (bitDepthPercent, 100.0f, inRange, uncertain);
    const auto percent = __builtin_convertvector (inRange, Doubles);
    const auto e = 16.0 - (percent / 100.0) * 16.0;
    exp2 (e, Doubles {}, gridScale, uncertain);
}

__attribute__ ((always_inline)) inline void trimLanes (const float* mixPercent, Doubles& trim, Longs& uncertain) noexcept
{
    // The exponent v lies from -1/80 to 0: 10^v = 10^(k / 512) 10^r with k = round (512 v)
    // from -6 to 0 and |r| <= 1/1024, where v - k / 512 is exact, so no product with a
    // logarithm has to be carried in extra precision.
    Floats inRange;
    loadInRange (mixPercent, 100.0f, inRange, uncertain);
    const auto percent = __builtin_convertvector (inRange, Doubles);
    const auto v = ((percent / 100.0) * -0.25) * 0.05;

    constexpr double shifter = 0x1.8p52;
    constexpr std::uint64_t shifterBits = 0x4338000000000000u;
    const Doubles shifted = v * 512.0 + shifter;
    const Doubles r = v - (shifted - shifter) * 0x1p-9;
    const auto j = (shifterBits - (Bits) shifted) & 7u; // -k

    // 10^r - 1 by its Taylor series up to r^6: coefficients ln(10)^i / i!.
    const Doubles p = r * (0x1.26bb1bbb55516p+1
                           + r * (0x1.53524c73cea69p+1
                                  + r * (0x1.0470591de2ca4p+1
                                         + r * (0x1.2bd7609fd98c4p+0
                                                + r * (0x1.1429ffd1d4d76p-1 + r * 0x1.a7ed70847c8b6p-3)))));

    Doubles tableHigh, tableLow;
#if defined(__AVX512F__)
    // With AVX-512 the eight entries fit one register each way and are picked per lane.
    constexpr Doubles exp10High { exp10Table[0].hi, exp10Table[1].hi, exp10Table[2].hi, exp10Table[3].hi,
                                  exp10Table[4].hi, exp10Table[5].hi, exp10Table[6].hi, exp10Table[7].hi };
    constexpr Doubles exp10Low { exp10Table[0].lo, exp10Table[1].lo, exp10Table[2].lo, exp10Table[3].lo,
                                 exp10Table[4].lo, exp10Table[5].lo, exp10Table[6].lo, exp10Table[7].lo };
    tableHigh = (Doubles) _mm512_permutexvar_pd ((__m512i) j, (__m512d) exp10High);
    tableLow = (Doubles) _mm512_permutexvar_pd ((__m512i) j, (__m512d) exp10Low);
#else
    gatherEntries (exp10Table, j, tableHigh, tableLow);
#endif

    const Doubles s = tableLow + tableHigh * p;
    const Doubles sum = tableHigh + s;
    const Doubles tail = (tableHigh - sum) + s;
    uncertain |= (sum + tail * doubleTailFactor != sum);
    trim = sum;
}

__attribute__ ((always_inline)) inline void driveLanes (const float* gainDb, Floats& drive, Longs& uncertain) noexcept
{
    // The exponent is rounded once here, which is far inside a float's precision.
    Floats inRange;
    loadInRange (gainDb, 24.0f, inRange, uncertain);
    const auto y = inRange * 0.05f;
    const auto parts = exp2Parts<false> (__builtin_convertvector (y, Doubles) * log2Of10.hi, Doubles {});
    const auto value = parts.sum * parts.scale;

    // Rounded to float; uncertain where the value lies too close to halfway between two
    // floats. The difference to the rounded value is exact.
    const auto rounded = __builtin_convertvector (value, Floats);
    const auto widened = __builtin_convertvector (rounded, Doubles);
    const auto enlarged = __builtin_convertvector (widened + (value - widened) * floatTailFactor, Floats);
    uncertain |= __builtin_convertvector ((Ints) (enlarged != rounded), Longs);
    drive = rounded;
}

/** Runs lanesOf over the values two vectors at a time and calls fallback for every value
    whose lane is uncertain. Returns how many those were. */
template <typename Vector, typename Output, typename LanesFunction, typename Fallback>
size_t forEachLanes (const float* percent, Output* output, size_t numValues, LanesFunction&& lanesOf,
                     Fallback&& fallback) noexcept
{
    size_t fallbacks = 0;

    for (size_t i = 0; i < numValues; i += step)
    {
        // Plain loops rather than std::min or std::copy, whose out-of-line copies built
        // for one instruction set could be merged with those of another.
        const auto count = numValues - i < step ? numValues - i : step;
        float padded[step] = {};

        // Whole vectors straight from the input; the last partial ones through a padded
        // copy whose padding lanes compute something harmless that is thrown away.
        if (count < step)
            for (size_t l = 0; l < count; ++l)
                padded[l] = percent[i + l];

        const auto* source = count < step ? padded : percent + i;
        Vector first, second;
        Longs uncertain[2] = {};
        lanesOf (source, first, uncertain[0]);
        lanesOf (source + lanes, second, uncertain[1]);

        // Through memory as whole vectors: reading lanes out of registers one by one
        // costs more.
        Output values[step];
        std::int64_t flags[step];
        std::memcpy (values, &first, sizeof (first));
        std::memcpy (values + lanes, &second, sizeof (second));
        std::memcpy (flags, uncertain, sizeof (uncertain));

        for (size_t l = 0; l < count; ++l)
            output[i + l] = values[l];

        for (size_t l = 0; l < count; ++l)
        {
            if (flags[l] != 0)
            {
                output[i + l] = fallback (source[l]);
                ++fallbacks;
            }
        }
    }

    return fallbacks;
}

// The lanes functions go in through lambdas, so that they are direct calls that the compiler
// can inline at every optimisation level, -O1 included.
inline size_t vectorDrives (const float* gainDb, float* drive, size_t numValues) noexcept
{
    return forEachLanes<Floats> (
        gainDb, drive, numValues,
        [] (const float* source, Floats& values, Longs& uncertain) noexcept { driveLanes (source, values, uncertain); },
        ParameterPowers::runtimeDrive);
}

inline size_t vectorTrims (const float* mixPercent, double* trim, size_t numValues) noexcept
{
    return forEachLanes<Doubles> (
        mixPercent, trim, numValues,
        [] (const float* source, Doubles& values, Longs& uncertain) noexcept { trimLanes (source, values, uncertain); },
        ParameterPowers::runtimeTrim);
}

inline size_t vectorGridScales (const float* bitDepthPercent, double* gridScale, size_t numValues) noexcept
{
    return forEachLanes<Doubles> (bitDepthPercent, gridScale, numValues,
                                  [] (const float* source, Doubles& values, Longs& uncertain) noexcept
                                  { gridScaleLanes (source, values, uncertain); },
                                  ParameterPowers::runtimeGridScale);
}
} // namespace ParameterPowersImpl
} // namespace
