#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// The wrapper has internal linkage on purpose: every template instantiated over it stays
// inside the one translation unit that includes this header, so no copy compiled for
// another instruction set can be merged with it at link time.
namespace
{
/**
    Four single-precision lanes with SSE2, the baseline of every x86-64 processor. Each
    operation is exactly one correctly rounded IEEE operation per lane, the same as the
    scalar SSE instruction the compiler emits for the plain C++ expression, and it obeys
    the same flush-to-zero and denormals-are-zero settings.
*/
struct SimdSse2
{
    using Float = __m128;
    using Int = __m128i;
    using Double = __m128d; // half of a Float's lanes, widened

    static constexpr size_t width = 4;
    static constexpr size_t highHalfOffset = width / 2; // memory distance of the halves' lanes

    static Float load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, Float v) noexcept { _mm_storeu_ps (p, v); }
    static Float broadcast (float v) noexcept { return _mm_set1_ps (v); }

    static Float add (Float a, Float b) noexcept { return _mm_add_ps (a, b); }
    static Float sub (Float a, Float b) noexcept { return _mm_sub_ps (a, b); }
    static Float mul (Float a, Float b) noexcept { return _mm_mul_ps (a, b); }
    static Float div (Float a, Float b) noexcept { return _mm_div_ps (a, b); }
    static Float bitXor (Float a, Float b) noexcept { return _mm_xor_ps (a, b); }

    static Int toBits (Float v) noexcept { return _mm_castps_si128 (v); }
    static Float fromBits (Int v) noexcept { return _mm_castsi128_ps (v); }
    static Int broadcastInt (std::int32_t v) noexcept { return _mm_set1_epi32 (v); }
    static Int bitAnd (Int a, Int b) noexcept { return _mm_and_si128 (a, b); }
    static Int bitOr (Int a, Int b) noexcept { return _mm_or_si128 (a, b); }
    static Int greaterThan (Int a, Int b) noexcept { return _mm_cmpgt_epi32 (a, b); }
    static Int subInt (Int a, Int b) noexcept { return _mm_sub_epi32 (a, b); }

    /** Lanes of ifTrue where the mask lane is all ones, else lanes of ifFalse. */
    static Float select (Int mask, Float ifTrue, Float ifFalse) noexcept
    {
        const auto m = _mm_castsi128_ps (mask);
        return _mm_or_ps (_mm_and_ps (m, ifTrue), _mm_andnot_ps (m, ifFalse));
    }

    /** The entry of a five-entry table for each lane's range. The four masks are nested
        (each lane set in a later mask is set in all earlier ones), so the entry is the
        first one with the differences of each consecutive pair XORed in, bit for bit. */
    static Float pick (const Int (&ranges)[4], Int, const float (&table)[5]) noexcept
    {
        auto value = _mm_set1_ps (table[0]);

        for (int i = 0; i < 4; ++i)
        {
            const auto step = _mm_xor_ps (_mm_set1_ps (table[i]), _mm_set1_ps (table[i + 1]));
            value = _mm_xor_ps (value, _mm_and_ps (_mm_castsi128_ps (ranges[i]), step));
        }

        return value;
    }

    static Double lowHalf (Float v) noexcept { return _mm_cvtps_pd (v); }
    static Double highHalf (Float v) noexcept { return _mm_cvtps_pd (_mm_movehl_ps (v, v)); }

    /** Rounds both halves to single precision and joins them in lane order. */
    static Float join (Double low, Double high) noexcept
    {
        return _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
    }

    static Double loadDouble (const double* p) noexcept { return _mm_loadu_pd (p); }
    static Double broadcastDouble (double v) noexcept { return _mm_set1_pd (v); }
    static Double add (Double a, Double b) noexcept { return _mm_add_pd (a, b); }
    static Double mul (Double a, Double b) noexcept { return _mm_mul_pd (a, b); }
    static Double div (Double a, Double b) noexcept { return _mm_div_pd (a, b); }

    /** Rounded to single precision and widened again, as (double) (float) v. */
    static Double roundToFloat (Double v) noexcept { return _mm_cvtps_pd (_mm_cvtpd_ps (v)); }

    /** Truncated toward zero to a 32-bit integer and widened again, as (double) (int) v on
        x86-64; a NaN lane gives 0. */
    static Double truncateToInt (Double v) noexcept
    {
        const auto truncated = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (v));
        return _mm_and_pd (truncated, _mm_cmpord_pd (v, v));
    }
};
} // namespace
