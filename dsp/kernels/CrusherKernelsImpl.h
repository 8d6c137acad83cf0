#pragma once

// The kernels as templates over a Simd wrapper. Included only by the translation units
// that instantiate them for one instruction set each (CrusherKernelsSse2.cpp,
// CrusherKernelsAvx2.cpp); it uses nothing that would be compiled into an inline function
// shared with other translation units.

#include "CrusherKernels.h"
#include "SimdGroup.h"
#include "VectorArctangent.h"

#include <cstring>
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

/** Runs wideStep (vector, index of its first sample) over every whole Wide vector of the
    input and stores what it returns, then narrowStep over every whole Narrow vector of the
    rest, one part of a Wide group, so that a short block wastes no more than part of a
    Narrow vector; the last partial vector goes through a zero-padded copy, whose padding
    lanes compute something harmless that is thrown away. Forced inline too, so that each
    kernel keeps its loop and its parameters in one function, as written out. */
template <typename Wide, typename Narrow, typename WideStep, typename NarrowStep>
QUENDRIX_KERNEL_INLINE void forEachVector (const float* input, float* output, size_t numSamples,
                                           WideStep&& wideStep, NarrowStep&& narrowStep) noexcept
{
    size_t i = 0;

    for (; i + Wide::width <= numSamples; i += Wide::width)
        Wide::store (output + i, wideStep (Wide::load (input + i), i));

    for (; i + Narrow::width <= numSamples; i += Narrow::width)
        Narrow::store (output + i, narrowStep (Narrow::load (input + i), i));

    if (i == numSamples)
        return;

    alignas (64) float lanes[Narrow::width] = {};
    const auto rest = numSamples - i;

    for (size_t j = 0; j < rest; ++j)
        lanes[j] = input[i + j];

    Narrow::store (lanes, narrowStep (Narrow::load (lanes), i));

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

/** The kernels' samples in Wide vectors (a group of Narrow ones), and the rest of a run in
    Narrow ones: per lane the same operations either way. */
template <typename Wide, typename Narrow, bool vectorArctangent, typename WideParameters, typename NarrowParameters>
inline void crushRun (const float* input, float* output, size_t numSamples, const WideParameters& wide,
                      const NarrowParameters& narrow) noexcept
{
    forEachVector<Wide, Narrow> (
        input, output, numSamples,
        [&wide] (typename Wide::Float x, size_t i) QUENDRIX_KERNEL_STEP
        { return crushVector<Wide, vectorArctangent> (x, wide, i); },
        [&narrow] (typename Narrow::Float x, size_t i) QUENDRIX_KERNEL_STEP
        { return crushVector<Narrow, vectorArctangent> (x, narrow, i); });
}

/** N vectors of V, each read from its own address and written to its own, crushed as
    one group: N independent chains of dependent operations interleaved, so that the
    arithmetic units have work while each chain waits for its last result. */
template <typename V, size_t N, bool vectorArctangent, typename Parameters>
QUENDRIX_KERNEL_INLINE void crushGroup (const float* const (&inputs)[N], float* const (&outputs)[N],
                                        const Parameters& p) noexcept
{
    using Group = SimdGroup<V, N>;
    typename Group::Float x;

    for (size_t k = 0; k < N; ++k)
        x.part[k] = V::load (inputs[k]);

    const auto y = crushVector<Group, vectorArctangent> (x, p, 0);

    for (size_t k = 0; k < N; ++k)
        V::store (outputs[k], y.part[k]);
}

/** The constant settings broadcast once for groups of four, two and one vectors. Four
    chains keep every table's arithmetic units busier than two, the registers' spills
    included (measured for SSE2, AVX2, AVX-512 and the generic vectors). */
template <typename V, bool exactInverse>
struct SteadyGroups
{
    explicit SteadyGroups (const CrusherKernels::Settings& s) noexcept : four (s), two (s), one (s) {}

    SteadyParameters<SimdGroup<V, 4>, exactInverse> four;
    SteadyParameters<SimdGroup<V, 2>, exactInverse> two;
    SteadyParameters<SimdGroup<V, 1>, exactInverse> one;
};

/** One channel at constant settings: four vectors at a time, then a pair and a single
    vector of what is left, and the last partial vector through a zero-padded copy, whose
    padding lanes compute something harmless that is thrown away. */
template <typename V, bool vectorArctangent, bool exactInverse>
void steadyRun (const float* input, float* output, size_t numSamples, const CrusherKernels::Settings& s) noexcept
{
    constexpr auto w = V::width;
    const SteadyGroups<V, exactInverse> p (s);
    size_t i = 0;

    for (; i + 4 * w <= numSamples; i += 4 * w)
        crushGroup<V, 4, vectorArctangent> ({ input + i, input + i + w, input + i + 2 * w, input + i + 3 * w },
                                            { output + i, output + i + w, output + i + 2 * w, output + i + 3 * w },
                                            p.four);

    if (i + 2 * w <= numSamples)
    {
        crushGroup<V, 2, vectorArctangent> ({ input + i, input + i + w }, { output + i, output + i + w }, p.two);
        i += 2 * w;
    }

    if (i + w <= numSamples)
    {
        crushGroup<V, 1, vectorArctangent> ({ input + i }, { output + i }, p.one);
        i += w;
    }

    if (i == numSamples)
        return;

    alignas (64) float lanes[w] = {};
    const auto rest = numSamples - i;

    for (size_t j = 0; j < rest; ++j)
        lanes[j] = input[i + j];

    crushGroup<V, 1, vectorArctangent> ({ lanes }, { lanes }, p.one);

    for (size_t j = 0; j < rest; ++j)
        output[i + j] = lanes[j];
}

/** Two channels at constant settings, their vectors interleaved: two vectors of each
    channel at a time, then one of each, and what is left of both in one zero-padded
    pair. A channel's output may be its input; the two channels' buffers must not overlap. */
template <typename V, bool vectorArctangent, bool exactInverse>
void steadyPairRun (const float* const* inputs, float* const* outputs, size_t numSamples,
                    const CrusherKernels::Settings& s) noexcept
{
    constexpr auto w = V::width;
    const SteadyGroups<V, exactInverse> p (s);
    const auto* in0 = inputs[0];
    const auto* in1 = inputs[1];
    auto* out0 = outputs[0];
    auto* out1 = outputs[1];
    size_t i = 0;

    for (; i + 2 * w <= numSamples; i += 2 * w)
        crushGroup<V, 4, vectorArctangent> ({ in0 + i, in1 + i, in0 + i + w, in1 + i + w },
                                            { out0 + i, out1 + i, out0 + i + w, out1 + i + w }, p.four);

    if (i + w <= numSamples)
    {
        crushGroup<V, 2, vectorArctangent> ({ in0 + i, in1 + i }, { out0 + i, out1 + i }, p.two);
        i += w;
    }

    if (i == numSamples)
        return;

    alignas (64) float lanes[2][w] = {};
    const auto rest = numSamples - i;

    for (size_t j = 0; j < rest; ++j)
    {
        lanes[0][j] = in0[i + j];
        lanes[1][j] = in1[i + j];
    }

    crushGroup<V, 2, vectorArctangent> ({ lanes[0], lanes[1] }, { lanes[0], lanes[1] }, p.two);

    for (size_t j = 0; j < rest; ++j)
    {
        out0[i + j] = lanes[0][j];
        out1[i + j] = lanes[1][j];
    }
}

template <typename V, bool vectorArctangent>
void steady (const float* input, float* output, size_t numSamples, const CrusherKernels::Settings& s) noexcept
{
    if (s.gridScaleIsPowerOfTwo)
        steadyRun<V, vectorArctangent, true> (input, output, numSamples, s);
    else
        steadyRun<V, vectorArctangent, false> (input, output, numSamples, s);
}

template <typename V, bool vectorArctangent>
void steadyPair (const float* const* inputs, float* const* outputs, size_t numSamples,
                 const CrusherKernels::Settings& s) noexcept
{
    if (s.gridScaleIsPowerOfTwo)
        steadyPairRun<V, vectorArctangent, true> (inputs, outputs, numSamples, s);
    else
        steadyPairRun<V, vectorArctangent, false> (inputs, outputs, numSamples, s);
}

template <typename Wide, typename Narrow, bool vectorArctangent>
void ramp (const float* input, float* output, size_t numSamples, const CrusherKernels::RampValues& values) noexcept
{
    crushRun<Wide, Narrow, vectorArctangent> (input, output, numSamples, RampParameters<Wide> { values },
                                              RampParameters<Narrow> { values });
}

/** GCC's generic vectors of a number of floats and as many doubles; spelt out per size,
    since GCC ignores vector sizes that depend on a template parameter. */
template <size_t lanes>
struct GenericVectors;

template <>
struct GenericVectors<2>
{
    using Floats = float __attribute__ ((vector_size (8)));
    using Doubles = double __attribute__ ((vector_size (16)));
};

template <>
struct GenericVectors<4>
{
    using Floats = float __attribute__ ((vector_size (16)));
    using Doubles = double __attribute__ ((vector_size (32)));
};

template <>
struct GenericVectors<8>
{
    using Floats = float __attribute__ ((vector_size (32)));
    using Doubles = double __attribute__ ((vector_size (64)));
};

/** The blend's weights in vectors as wide as V's doubles, the rest one by one: one
    correctly rounded division and subtraction per value either way. */
template <typename V>
void blendWeights (const float* mixPercent, double* wet, double* dry, size_t numValues) noexcept
{
    constexpr size_t lanes = sizeof (typename V::Double) / sizeof (double);
    using Floats = typename GenericVectors<lanes>::Floats;
    using Doubles = typename GenericVectors<lanes>::Doubles;
    size_t i = 0;

    for (; i + lanes <= numValues; i += lanes)
    {
        Floats mix;
        std::memcpy (&mix, mixPercent + i, sizeof (mix));
        const Doubles w = __builtin_convertvector (mix, Doubles) / 100.0;
        const Doubles d = 1.0 - w;
        std::memcpy (wet + i, &w, sizeof (w));
        std::memcpy (dry + i, &d, sizeof (d));
    }

    for (; i < numValues; ++i)
    {
        wet[i] = (double) mixPercent[i] / 100.0;
        dry[i] = 1.0 - wet[i];
    }
}

template <typename Wide, typename Narrow, bool vectorArctangent>
void arctangentRun (const float* input, float* output, size_t numSamples) noexcept
{
    forEachVector<Wide, Narrow> (
        input, output, numSamples,
        [] (typename Wide::Float x, size_t) QUENDRIX_KERNEL_STEP { return arctangent<Wide, vectorArctangent> (x); },
        [] (typename Narrow::Float x, size_t) QUENDRIX_KERNEL_STEP { return arctangent<Narrow, vectorArctangent> (x); });
}
} // namespace CrusherKernelsImpl
