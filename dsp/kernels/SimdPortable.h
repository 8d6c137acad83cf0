#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Internal linkage on purpose, as for the x86-64 wrappers: its instantiations stay in the
// one translation unit that compiled them.
namespace
{
/**
    Four single-precision lanes in GCC's generic vectors, for every processor: Advanced
    SIMD on aarch64, SSE2 on x86-64. Each operation is one correctly rounded IEEE operation
    per lane, as the plain C++ expression is; with -ffp-contract=off nothing is fused, and
    the lanes obey the thread's flush-to-zero setting as the scalar code does.
*/
struct SimdPortable
{
    using Float = float __attribute__ ((vector_size (16)));
    using Int = std::int32_t __attribute__ ((vector_size (16)));
    using Double = double __attribute__ ((vector_size (16))); // half of a Float's lanes, widened

    using FloatHalf = float __attribute__ ((vector_size (8)));
    using IntHalf = std::int32_t __attribute__ ((vector_size (8)));
    using Longs = std::int64_t __attribute__ ((vector_size (16)));

    static constexpr size_t width = 4;
    static constexpr size_t highHalfOffset = width / 2; // memory distance of the halves' lanes

    static Float load (const float* p) noexcept
    {
        Float v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    static void store (float* p, Float v) noexcept { std::memcpy (p, &v, sizeof (v)); }
    static Float broadcast (float v) noexcept { return Float { v, v, v, v }; }

    static Float add (Float a, Float b) noexcept { return a + b; }
    static Float sub (Float a, Float b) noexcept { return a - b; }
    static Float mul (Float a, Float b) noexcept { return a * b; }
    static Float div (Float a, Float b) noexcept { return a / b; }
    static Float bitXor (Float a, Float b) noexcept { return (Float) ((Int) a ^ (Int) b); }

    static Int toBits (Float v) noexcept { return (Int) v; }
    static Float fromBits (Int v) noexcept { return (Float) v; }
    static Int broadcastInt (std::int32_t v) noexcept { return Int { v, v, v, v }; }
    static Int bitAnd (Int a, Int b) noexcept { return a & b; }
    static Int bitOr (Int a, Int b) noexcept { return a | b; }
    static Int greaterThan (Int a, Int b) noexcept { return a > b; }
    static Int subInt (Int a, Int b) noexcept { return a - b; }

    /** Lanes of ifTrue where the mask lane is all ones, else lanes of ifFalse. */
    static Float select (Int mask, Float ifTrue, Float ifFalse) noexcept
    {
        return (Float) ((mask & (Int) ifTrue) | (~mask & (Int) ifFalse));
    }

    /** The entry of a five-entry table for each lane's range, from the nested masks as in
        the SSE2 wrapper. */
    static Float pick (const Int (&ranges)[4], Int, const float (&table)[5]) noexcept
    {
        auto value = toBits (broadcast (table[0]));

        for (int i = 0; i < 4; ++i)
            value ^= ranges[i] & (toBits (broadcast (table[i])) ^ toBits (broadcast (table[i + 1])));

        return fromBits (value);
    }

    static Double lowHalf (Float v) noexcept { return __builtin_convertvector (FloatHalf { v[0], v[1] }, Double); }
    static Double highHalf (Float v) noexcept { return __builtin_convertvector (FloatHalf { v[2], v[3] }, Double); }

    /** Rounds both halves to single precision and joins them in lane order. */
    static Float join (Double low, Double high) noexcept
    {
        const auto l = __builtin_convertvector (low, FloatHalf);
        const auto h = __builtin_convertvector (high, FloatHalf);
        return Float { l[0], l[1], h[0], h[1] };
    }

    static Double loadDouble (const double* p) noexcept
    {
        Double v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    static Double broadcastDouble (double v) noexcept { return Double { v, v }; }
    static Double add (Double a, Double b) noexcept { return a + b; }
    static Double mul (Double a, Double b) noexcept { return a * b; }
    static Double div (Double a, Double b) noexcept { return a / b; }

    /** Rounded to single precision and widened again, as (double) (float) v. */
    static Double roundToFloat (Double v) noexcept
    {
        return __builtin_convertvector (__builtin_convertvector (v, FloatHalf), Double);
    }

    /** Truncated toward zero to a 32-bit integer and widened again, as (double) (int) v;
        a NaN lane gives 0. The NaNs become zeros before the conversion, which is defined
        only for values that fit. */
    static Double truncateToInt (Double v) noexcept
    {
        const auto ordered = (Double) ((Longs) v & (v == v));
        return __builtin_convertvector (__builtin_convertvector (ordered, IntHalf), Double);
    }
};
} // namespace
