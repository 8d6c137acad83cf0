#pragma once

// The kernels as templates over a Simd wrapper. Included only by the translation units
// that instantiate them for one instruction set each (CrusherKernelsSse2.cpp,
// CrusherKernelsAvx2.cpp); it uses nothing that would be compiled into an inline function
// shared with other translation units.

#include "CrusherKernels.h"
#include "VectorArctangent.h"

#include <math.h>

// The per-vector steps are forced inline: the compiler would otherwise call them with
// their vector arguments passed through memory, which costs more than the arithmetic.
#define QUENDRIX_KERNEL_INLINE __attribute__ ((always_inline)) inline

// The same for a step passed as a lambda, after its parameter list. GCC and clang want the
// attribute on different sides of noexcept, so those lambdas go without it.
#define QUENDRIX_KERNEL_STEP __attribute__ ((always_inline))

namespace CrusherKernelsImpl
{
template <typename V, bool vectorArctangent>
QUENDRIX_KERNEL_INLINE typename V::Float arctangent (typename V::Float x) noexcept
{
    if constexpr (vectorArctangent)
    {
        return VectorArctangent::compute<V> (x);
    }
    else
    {
        alignas (32) float lanes[V::width];
        V::store (lanes, x);

        for (size_t i = 0; i < V::width; ++i)
            lanes[i] = atanf (lanes[i]);

        return V::load (lanes);
    }
}

/** Constant settings, broadcast once for the whole run. */
template <typename V, bool exactInverse>
struct SteadyParameters
{
    explicit SteadyParameters (const CrusherKernels::Settings& s) noexcept
        : drive (V::broadcast (s.drive)),
          trim (V::broadcastDouble (s.trim)),
          gridScale (V::broadcastDouble (s.gridScale)),
          inverseGridScale (V::broadcastDouble (s.inverseGridScale)),
          wet (V::broadcastDouble (s.wet)),
          dry (V::broadcastDouble (s.dry))
    {
    }

    typename V::Float driveAt (size_t) const noexcept { return drive; }
    typename V::Double trimAt (size_t) const noexcept { return trim; }
    typename V::Double gridScaleAt (size_t) const noexcept { return gridScale; }
    typename V::Double wetAt (size_t) const noexcept { return wet; }
    typename V::Double dryAt (size_t) const noexcept { return dry; }

    // Multiplying by 1 / P is the same as dividing by P only when P is a power of two.
    typename V::Double unscale (typename V::Double steps, size_t) const noexcept
    {
        if constexpr (exactInverse)
            return V::mul (steps, inverseGridScale);
        else
            return V::div (steps, gridScale);
    }

    typename V::Float drive;
    typename V::Double trim, gridScale, inverseGridScale, wet, dry;
};

/** Per-sample values, read from the arrays at the sample's index. */
template <typename V>
struct RampParameters
{
    const CrusherKernels::RampValues& values;

    typename V::Float driveAt (size_t i) const noexcept { return V::load (values.drive + i); }
    typename V::Double trimAt (size_t i) const noexcept { return V::loadDouble (values.trim + i); }
    typename V::Double gridScaleAt (size_t i) const noexcept { return V::loadDouble (values.gridScale + i); }
    typename V::Double wetAt (size_t i) const noexcept { return V::loadDouble (values.wet + i); }
    typename V::Double dryAt (size_t i) const noexcept { return V::loadDouble (values.dry + i); }

    typename V::Double unscale (typename V::Double steps, size_t i) const noexcept
    {
        return V::div (steps, gridScaleAt (i));
    }
};

/** Runs step (vector, index of its first sample) over every whole vector of the input and
    stores what it returns; the last partial vector goes through a zero-padded copy, whose
    padding lanes compute something harmless that is thrown away. Forced inline too, so
    that each kernel keeps its loop and its parameters in one function, as written out. */
template <typename V, typename Step>
QUENDRIX_KERNEL_INLINE void forEachVector (const float* input, float* output, size_t numSamples,
                                           Step&& step) noexcept
{
    size_t i = 0;

    for (; i + V::width <= numSamples; i += V::width)
        V::store (output + i, step (V::load (input + i), i));

    if (i == numSamples)
        return;

    alignas (32) float lanes[V::width] = {};
    const auto rest = numSamples - i;

    for (size_t j = 0; j < rest; ++j)
        lanes[j] = input[i + j];

    V::store (lanes, step (V::load (lanes), i));

    for (size_t j = 0; j < rest; ++j)
        output[i + j] = lanes[j];
}

/** Trim, quantiser and blend, in double precision, for half of a vector's lanes. */
template <typename V, typename Parameters>
QUENDRIX_KERNEL_INLINE typename V::Double crushHalf (typename V::Double clipped, typename V::Double x, const Parameters& p,
                                     size_t i) noexcept
{
    const auto trimmed = V::roundToFloat (V::mul (clipped, p.trimAt (i)));
    const auto steps = V::truncateToInt (V::mul (trimmed, p.gridScaleAt (i)));
    const auto crushed = V::roundToFloat (p.unscale (steps, i));
    return V::add (V::mul (p.wetAt (i), crushed), V::mul (p.dryAt (i), x));
}

template <typename V, bool vectorArctangent, typename Parameters>
QUENDRIX_KERNEL_INLINE typename V::Float crushVector (typename V::Float x, const Parameters& p, size_t i) noexcept
{
    // Drive and soft clip in single precision; the doubling is exact.
    const auto a = arctangent<V, vectorArctangent> (V::mul (p.driveAt (i), x));
    const auto clipped = V::mul (V::broadcast (2.0f), V::mul (V::broadcast (0.63661975f), a));

    return V::join (crushHalf<V> (V::lowHalf (clipped), V::lowHalf (x), p, i),
                    crushHalf<V> (V::highHalf (clipped), V::highHalf (x), p, i + V::highHalfOffset));
}

template <typename V, bool vectorArctangent, typename Parameters>
inline void crushRun (const float* input, float* output, size_t numSamples, const Parameters& p) noexcept
{
    forEachVector<V> (input, output, numSamples,
                      [&p] (typename V::Float x, size_t i) QUENDRIX_KERNEL_STEP
                      { return crushVector<V, vectorArctangent> (x, p, i); });
}

template <typename V, bool vectorArctangent>
void steady (const float* input, float* output, size_t numSamples, const CrusherKernels::Settings& s) noexcept
{
    if (s.gridScaleIsPowerOfTwo)
        crushRun<V, vectorArctangent> (input, output, numSamples, SteadyParameters<V, true> (s));
    else
        crushRun<V, vectorArctangent> (input, output, numSamples, SteadyParameters<V, false> (s));
}

template <typename V, bool vectorArctangent>
void ramp (const float* input, float* output, size_t numSamples, const CrusherKernels::RampValues& values) noexcept
{
    crushRun<V, vectorArctangent> (input, output, numSamples, RampParameters<V> { values });
}

template <typename V, bool vectorArctangent>
void arctangentRun (const float* input, float* output, size_t numSamples) noexcept
{
    forEachVector<V> (input, output, numSamples,
                      [] (typename V::Float x, size_t) QUENDRIX_KERNEL_STEP
                      { return arctangent<V, vectorArctangent> (x); });
}
} // namespace CrusherKernelsImpl
