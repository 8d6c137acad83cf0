#pragma once

#include <cstddef>
#include <cstdint>

/**
    The single-precision arctangent of every lane, result for result the same as the C
    runtime's atanf on glibc 2.36 (x86-64), which is a plain scalar function there. It
    follows the same classic scheme, so that every lane goes through the same single-
    precision rounding steps as the scalar function for that argument:

    - |x| below 2^-12 gives x itself, the bits unchanged, also for a subnormal that
      denormals-are-zero would read as 0 (the polynomial would round to x there anyway);
    - otherwise |x| is reduced into one of five ranges around the breakpoints 0, 1/2, 1,
      3/2 and infinity with a single division, an odd polynomial of eleven terms in two
      interleaved halves approximates atan of the reduced argument, and atan of the
      breakpoint, split into a high and a low part, is added back;
    - |x| from 2^25 on, infinity included, gives pi/2 rounded to single precision;
    - a NaN is returned quieted (x + x), its payload kept.

    The breakpoint values are atan(c) split by truncation: the high part is atan(c)
    truncated to single precision and the low part the remainder truncated likewise. The
    polynomial's coefficients are the published double-precision minimax coefficients for
    atan on [-7/16, 7/16], rounded to single precision.

    Identity with the runtime is not taken on trust: tools/proofs/atan-check compares this with
    atanf over all 2^32 bit patterns, and CrusherKernels checks a sample at start-up.

    V is one of the Simd wrappers; every lane is computed branch-free.
*/
namespace VectorArctangent
{
// Forced inline, so that the kernels keep the lanes in registers throughout.
template <typename V>
__attribute__ ((always_inline)) inline typename V::Float compute (typename V::Float x) noexcept
{
    using Float = typename V::Float;

    const auto bits = V::toBits (x);
    const auto magnitudeBits = V::bitAnd (bits, V::broadcastInt (0x7fffffff));
    const auto signBit = V::fromBits (V::bitAnd (bits, V::broadcastInt ((std::int32_t) 0x80000000u)));
    const auto atLeast = [&] (std::int32_t limitBits) { return V::greaterThan (magnitudeBits, V::broadcastInt (limitBits - 1)); };

    // Lanes whose result is x, pi/2 or a NaN take no part in the arithmetic below. They
    // compute with |x| = 1 instead, so that no subnormal intermediate can arise and slow
    // the other lanes down while denormals are kept.
    const auto tiny = V::greaterThan (V::broadcastInt (0x39800000), magnitudeBits); // |x| < 2^-12
    const auto huge = atLeast (0x4c000000);                                         // |x| >= 2^25 or NaN
    const auto ax = V::select (V::bitOr (tiny, huge), V::broadcast (1.0f), V::fromBits (magnitudeBits));

    // The range of each lane: 0 below 7/16, then 1 to 4 from 7/16, 11/16, 19/16 and 39/16
    // on, with breakpoints 0, 1/2, 1, 3/2 and infinity.
    const typename V::Int ranges[4] = { atLeast (0x3ee00000), atLeast (0x3f300000), atLeast (0x3f980000),
                                        atLeast (0x401c0000) };
    const auto index = V::subInt (V::subInt (V::subInt (V::subInt (V::broadcastInt (0), ranges[0]), ranges[1]),
                                             ranges[2]),
                                  ranges[3]);

    // The reduced argument is (a |x| + b) / (c |x| + d). Per range that is |x| / 1,
    // (2|x| - 1) / (|x| + 2), (|x| - 1) / (|x| + 1), (|x| - 1.5) / (1.5|x| + 1) and
    // -1 / |x|: each product with 0, 1 or 2 is exact, each sum with 0 leaves the other
    // operand alone, and 1.5|x| is the function's own product, so every lane performs
    // exactly the rounding steps of its range.
    constexpr float a[] = { 1.0f, 2.0f, 1.0f, 1.0f, 0.0f };
    constexpr float b[] = { 0.0f, -1.0f, -1.0f, -1.5f, -1.0f };
    constexpr float c[] = { 0.0f, 1.0f, 1.0f, 1.5f, 1.0f };
    constexpr float d[] = { 1.0f, 2.0f, 1.0f, 1.0f, 0.0f };

    const auto num = V::add (V::mul (V::pick (ranges, index, a), ax), V::pick (ranges, index, b));
    const auto den = V::add (V::mul (V::pick (ranges, index, c), ax), V::pick (ranges, index, d));

    // atan at the breakpoint as high + low parts; 0 + 0 in the lowest range, where the
    // final step 0 - ((t * p - 0) - t) equals t - t * p exactly.
    constexpr float highParts[] = { 0.0f, 0x1.dac670p-2f, 0x1.921fb4p-1f, 0x1.f730bcp-1f, 0x1.921fb4p+0f };
    constexpr float lowParts[] = { 0.0f, 0x1.586ed2p-28f, 0x1.4442d0p-25f, 0x1.281f68p-25f, 0x1.4442d0p-24f };
    const auto high = V::pick (ranges, index, highParts);
    const auto low = V::pick (ranges, index, lowParts);

    const auto t = V::div (num, den);
    const auto z = V::mul (t, t);
    const auto w = V::mul (z, z);

    // The polynomial in Horner form, the even-indexed terms in z = t^2 and the odd ones
    // in w = t^4, innermost term first: a8 + w * a10, then a6 + w * (...), and so on.
    constexpr float evenTerms[] = { 0x1.0ad3aep-6f, 0x1.97b4b2p-5f, 0x1.10d66ap-4f,
                                    0x1.745cdcp-4f, 0x1.24924ap-3f, 0x1.555556p-2f };
    constexpr float oddTerms[] = { -0x1.2b4442p-5f, -0x1.dde2d6p-5f, -0x1.3b0f2ap-4f,
                                   -0x1.c71c70p-4f, -0x1.99999ap-3f };

    Float evenSum = V::broadcast (evenTerms[0]);
    for (size_t i = 1; i < sizeof (evenTerms) / sizeof (evenTerms[0]); ++i)
        evenSum = V::add (V::broadcast (evenTerms[i]), V::mul (w, evenSum));

    Float oddSum = V::broadcast (oddTerms[0]);
    for (size_t i = 1; i < sizeof (oddTerms) / sizeof (oddTerms[0]); ++i)
        oddSum = V::add (V::broadcast (oddTerms[i]), V::mul (w, oddSum));

    const auto even = V::mul (z, evenSum);
    const auto odd = V::mul (w, oddSum);

    const auto reduced = V::sub (high, V::sub (V::sub (V::mul (t, V::add (even, odd)), low), t));

    // pi/2 as high + low rounded once, the value for every |x| from 2^25 on.
    const auto result = V::select (huge, V::broadcast (0x1.921fb6p+0f), reduced);
    const auto signedResult = V::bitXor (result, signBit);

    const auto isNaN = V::greaterThan (magnitudeBits, V::broadcastInt (0x7f800000));

    return V::select (isNaN, V::add (x, x), V::select (tiny, x, signedResult));
}
} // namespace VectorArctangent
