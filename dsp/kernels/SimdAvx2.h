#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#if ! defined(__AVX2__)
 #error "SimdAvx2.h belongs only in translation units compiled with -mavx2"
#endif

#if defined(__FMA__)
 #error "The AVX2 kernels must be compiled without FMA, so that nothing can be fused"
#endif

// Internal linkage on purpose, as for SimdSse2: the AVX2 instantiations must never be
// merged with a copy that another translation unit compiled for the baseline.
namespace
{
/**
    Eight single-precision lanes with AVX2. Each operation is exactly one correctly
    rounded IEEE operation per lane, the same as the scalar SSE instruction for the plain
    C++ expression, under the same flush-to-zero and denormals-are-zero settings.
*/
struct SimdAvx2
{
    using Float = __m256;
    using Int = __m256i;
    using Double = __m256d; // half of a Float's lanes, widened

    static constexpr size_t width = 8;
    static constexpr size_t highHalfOffset = width / 2; // memory distance of the halves' lanes

    static Float load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, Float v) noexcept { _mm256_storeu_ps (p, v); }
    static Float broadcast (float v) noexcept { return _mm256_set1_ps (v); }

    static Float add (Float a, Float b) noexcept { return _mm256_add_ps (a, b); }
    static Float sub (Float a, Float b) noexcept { return _mm256_sub_ps (a, b); }
    static Float mul (Float a, Float b) noexcept { return _mm256_mul_ps (a, b); }

    // Two 128-bit divisions: the same correctly rounded quotient per lane, and on
    // processors that split 256-bit operations (AMD Zen 1) much faster than one 256-bit
    // division.
    static Float div (Float a, Float b) noexcept
    {
        const auto low = _mm_div_ps (_mm256_castps256_ps128 (a), _mm256_castps256_ps128 (b));
        const auto high = _mm_div_ps (_mm256_extractf128_ps (a, 1), _mm256_extractf128_ps (b, 1));
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
    }

    static Float bitXor (Float a, Float b) noexcept { return _mm256_xor_ps (a, b); }

    static Int toBits (Float v) noexcept { return _mm256_castps_si256 (v); }
    static Float fromBits (Int v) noexcept { return _mm256_castsi256_ps (v); }
    static Int broadcastInt (std::int32_t v) noexcept { return _mm256_set1_epi32 (v); }
    static Int bitAnd (Int a, Int b) noexcept { return _mm256_and_si256 (a, b); }
    static Int bitOr (Int a, Int b) noexcept { return _mm256_or_si256 (a, b); }
    static Int greaterThan (Int a, Int b) noexcept { return _mm256_cmpgt_epi32 (a, b); }
    static Int subInt (Int a, Int b) noexcept { return _mm256_sub_epi32 (a, b); }

    /** Lanes of ifTrue where the mask lane is all ones, else lanes of ifFalse. */
    static Float select (Int mask, Float ifTrue, Float ifFalse) noexcept
    {
        return _mm256_blendv_ps (ifFalse, ifTrue, _mm256_castsi256_ps (mask));
    }

    /** The entry of a five-entry table for each lane's range, looked up by the range's
        index 0 to 4. */
    static Float pick (const Int (&)[4], Int index, const float (&table)[5]) noexcept
    {
        const auto entries = _mm256_setr_ps (table[0], table[1], table[2], table[3], table[4], 0.0f, 0.0f, 0.0f);
        return _mm256_permutevar8x32_ps (entries, index);
    }

    static Double lowHalf (Float v) noexcept { return _mm256_cvtps_pd (_mm256_castps256_ps128 (v)); }
    static Double highHalf (Float v) noexcept { return _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1)); }

    /** Rounds both halves to single precision and joins them in lane order. */
    static Float join (Double low, Double high) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (low)), _mm256_cvtpd_ps (high), 1);
    }

    static Double loadDouble (const double* p) noexcept { return _mm256_loadu_pd (p); }
    static Double broadcastDouble (double v) noexcept { return _mm256_set1_pd (v); }
    static Double add (Double a, Double b) noexcept { return _mm256_add_pd (a, b); }
    static Double mul (Double a, Double b) noexcept { return _mm256_mul_pd (a, b); }
    static Double div (Double a, Double b) noexcept { return _mm256_div_pd (a, b); }

    /** Rounded to single precision and widened again, as (double) (float) v. */
    static Double roundToFloat (Double v) noexcept { return _mm256_cvtps_pd (_mm256_cvtpd_ps (v)); }

    /** Truncated toward zero to a 32-bit integer and widened again, as (double) (int) v on
        x86-64; a NaN lane gives 0. */
    static Double truncateToInt (Double v) noexcept
    {
        const auto truncated = _mm256_cvtepi32_pd (_mm256_cvttpd_epi32 (v));
        return _mm256_and_pd (truncated, _mm256_cmp_pd (v, v, _CMP_ORD_Q));
    }
};
} // namespace
