#pragma once

// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*, which its own
// -Wmaybe-uninitialized then reports wherever they are inlined (GCC bug 105593).
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic pop
#endif

#include <cstddef>
#include <cstdint>

#if ! defined(__AVX512F__) || ! defined(__AVX512DQ__)
 #error "SimdAvx512.h belongs only in translation units compiled with -mavx512f -mavx512dq"
#endif

// Clang cannot leave FMA out of AVX-512; there -ffp-contract=off alone keeps the
// operations apart (dsp/kernels/CMakeLists.txt).
#if defined(__FMA__) && ! defined(__clang__)
 #error "The AVX-512 kernels must be compiled without FMA, so that nothing can be fused"
#endif

// Internal linkage on purpose, as for SimdSse2: the AVX-512 instantiations must never be
// merged with a copy that another translation unit compiled for the baseline.
namespace
{
/**
    Sixteen single-precision lanes with AVX-512 (F and DQ). Each operation is exactly one
    correctly rounded IEEE operation per lane, the same as the scalar SSE instruction for
    the plain C++ expression, under the same flush-to-zero and denormals-are-zero settings
    (MXCSR governs these instructions as it governs SSE and AVX).

    Comparisons give masks of all-ones lanes, as SSE2's and AVX2's do, so that the
    arctangent's lane arithmetic on them is the same.
*/
struct SimdAvx512
{
    using Float = __m512;
    using Int = __m512i;
    using Double = __m512d; // half of a Float's lanes, widened

    static constexpr size_t width = 16;
    static constexpr size_t highHalfOffset = width / 2; // memory distance of the halves' lanes

    static Float load (const float* p) noexcept { return _mm512_loadu_ps (p); }
    static void store (float* p, Float v) noexcept { _mm512_storeu_ps (p, v); }
    static Float broadcast (float v) noexcept { return _mm512_set1_ps (v); }

    static Float add (Float a, Float b) noexcept { return _mm512_add_ps (a, b); }
    static Float sub (Float a, Float b) noexcept { return _mm512_sub_ps (a, b); }
    static Float mul (Float a, Float b) noexcept { return _mm512_mul_ps (a, b); }
    static Float div (Float a, Float b) noexcept { return _mm512_div_ps (a, b); }
    static Float bitXor (Float a, Float b) noexcept { return _mm512_xor_ps (a, b); }

    static Int toBits (Float v) noexcept { return _mm512_castps_si512 (v); }
    static Float fromBits (Int v) noexcept { return _mm512_castsi512_ps (v); }
    static Int broadcastInt (std::int32_t v) noexcept { return _mm512_set1_epi32 (v); }
    static Int bitAnd (Int a, Int b) noexcept { return _mm512_and_si512 (a, b); }
    static Int bitOr (Int a, Int b) noexcept { return _mm512_or_si512 (a, b); }
    static Int greaterThan (Int a, Int b) noexcept { return _mm512_movm_epi32 (_mm512_cmpgt_epi32_mask (a, b)); }
    static Int subInt (Int a, Int b) noexcept { return _mm512_sub_epi32 (a, b); }

    /** Lanes of ifTrue where the mask lane is all ones, else lanes of ifFalse: a bitwise
        select, which is the same for masks of whole lanes. */
    static Float select (Int mask, Float ifTrue, Float ifFalse) noexcept
    {
        return _mm512_castsi512_ps (
            _mm512_ternarylogic_epi32 (mask, _mm512_castps_si512 (ifTrue), _mm512_castps_si512 (ifFalse), 0xca));
    }

    /** The entry of a five-entry table for each lane's range, looked up by the range's
        index 0 to 4. */
    static Float pick (const Int (&)[4], Int index, const float (&table)[5]) noexcept
    {
        const auto entries = _mm512_setr_ps (table[0], table[1], table[2], table[3], table[4], 0.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        return _mm512_maskz_permutexvar_ps ((__mmask16) 0xffff, index, entries);
    }

    static Double lowHalf (Float v) noexcept { return _mm512_cvtps_pd (_mm512_castps512_ps256 (v)); }
    static Double highHalf (Float v) noexcept { return _mm512_cvtps_pd (_mm512_extractf32x8_ps (v, 1)); }

    /** Rounds both halves to single precision and joins them in lane order. */
    static Float join (Double low, Double high) noexcept
    {
        return _mm512_insertf32x8 (_mm512_castps256_ps512 (_mm512_cvtpd_ps (low)), _mm512_cvtpd_ps (high), 1);
    }

    static Double loadDouble (const double* p) noexcept { return _mm512_loadu_pd (p); }
    static Double broadcastDouble (double v) noexcept { return _mm512_set1_pd (v); }
    static Double add (Double a, Double b) noexcept { return _mm512_add_pd (a, b); }
    static Double mul (Double a, Double b) noexcept { return _mm512_mul_pd (a, b); }
    static Double div (Double a, Double b) noexcept { return _mm512_div_pd (a, b); }

    /** Rounded to single precision and widened again, as (double) (float) v. */
    static Double roundToFloat (Double v) noexcept { return _mm512_cvtps_pd (_mm512_cvtpd_ps (v)); }

    /** Truncated toward zero to a 32-bit integer and widened again, as (double) (int) v on
        x86-64 (out of range, the integer 0x80000000 as with SSE2); a NaN lane gives 0. */
    static Double truncateToInt (Double v) noexcept
    {
        const auto truncated = _mm512_cvtepi32_pd (_mm512_cvttpd_epi32 (v));
        return _mm512_maskz_mov_pd (_mm512_cmp_pd_mask (v, v, _CMP_ORD_Q), truncated);
    }
};
} // namespace
