#pragma once

#include <cstddef>

/**
    The crusher's per-sample arithmetic over whole runs of samples, in one table of
    functions per instruction set. Every function produces, sample for sample and bit for
    bit, what CrusherReference::crushSample gives for the same smoothed values: the same
    single- and double-precision operations in the same order, only several lanes at once
    and with the values that do not change over the run worked out beforehand.

    The tables also hold the drives, trims and grid scales of the samples of a ramp, the
    three powers of the formula (ParameterPowers).

    best() picks, once per process, the widest table this processor runs whose vector
    arctangent agrees with the C runtime's atanf and whose vector powers agree with its powf
    and pow (start-up checks over a sample of inputs); where there are no x86-64 kernels,
    the vector powers with the runtime's atanf come next. If none agrees, or the build turned
    the vector functions off, the table that calls atanf, powf and pow for every value is
    used.
*/
class CrusherKernels
{
public:
    /** What a run of samples at constant smoothed values needs, worked out once. */
    struct Settings
    {
        float drive = 1.0f;                // gain g in front of the clipper
        double trim = 1.0;                 // trim t after the clipper
        double gridScale = 65536.0;        // quantiser scale P
        double inverseGridScale = 0.0;     // 1 / P, used only when it is exact
        bool gridScaleIsPowerOfTwo = false; // k / P == k * (1 / P) exactly
        double wet = 1.0;                  // weight w of the crushed signal
        double dry = 0.0;                  // weight 1 - w of the input
    };

    /** The values of each sample of a run in which some smoother moves. */
    static constexpr size_t rampCapacity = 64;

    /** The most samples any table's kernels process at once; rampCapacity is a multiple. */
    static constexpr size_t widestVector = 32;

    struct RampValues
    {
        alignas (32) float drive[rampCapacity];
        alignas (32) double trim[rampCapacity];
        alignas (32) double gridScale[rampCapacity];
        alignas (32) double wet[rampCapacity];
        alignas (32) double dry[rampCapacity];
    };

    /** Samples at constant settings; input and output may be the same memory. */
    using SteadyFunction = void (*) (const float* input, float* output, size_t numSamples, const Settings&) noexcept;

    /** Two channels of numSamples each at constant settings, their vectors interleaved, so
        that a short block has two chains of work to overlap. Each channel's input may be
        its output; the two channels' buffers must not overlap. */
    using SteadyPairFunction = void (*) (const float* const* inputs, float* const* outputs, size_t numSamples,
                                         const Settings&) noexcept;

    /** Up to rampCapacity samples, each with its own values; input may equal output. */
    using RampFunction = void (*) (const float* input, float* output, size_t numSamples, const RampValues&) noexcept;

    /** The arctangent alone, lane by lane, as the other two use it. */
    using ArctangentFunction = void (*) (const float* input, float* output, size_t numSamples) noexcept;

    /** The grid scales or trims of a run of bit depths or mixes, in percent, as the
        per-sample formula works them out with pow. Returns how many values it passed to
        pow itself. */
    using PowerFunction = size_t (*) (const float* percent, double* output, size_t numValues) noexcept;

    /** The drive gains of a run of gains in dB, as the formula works them out with powf. */
    using DriveFunction = size_t (*) (const float* gainDb, float* drive, size_t numValues) noexcept;

    /** The blend's weights of a run of mixes in percent, w = m / 100 and 1 - w, as the
        formula works them out. */
    using WeightsFunction = void (*) (const float* mixPercent, double* wet, double* dry, size_t numValues) noexcept;

    const char* name;
    SteadyFunction steady;
    SteadyPairFunction steadyPair;
    RampFunction ramp;
    ArctangentFunction arctangent;
    bool vectorArctangent;
    DriveFunction drives;
    PowerFunction trims;
    PowerFunction gridScales;
    bool vectorPowers;
    WeightsFunction weights;

    /** The table the stage uses, chosen on first use and fixed afterwards. */
    static const CrusherKernels& best() noexcept;

#if defined(__x86_64__)
    /** Four lanes, vector arctangent. Every x86-64 processor runs it. */
    static const CrusherKernels& sse2() noexcept;

    /** Eight lanes, vector arctangent, or nullptr where the processor or OS lacks AVX2. */
    static const CrusherKernels* avx2() noexcept;

    /** Sixteen lanes, vector arctangent, or nullptr where the processor or OS lacks
        AVX-512 F and DQ, and in the Windows build, which has no AVX-512 kernels. */
    static const CrusherKernels* avx512() noexcept;
#endif

    /** Four lanes in GCC's generic vectors, vector arctangent and powers. Where there are no
        x86-64 kernels, the first table the stage tries. */
    static const CrusherKernels& portable() noexcept;

    /** The same with the C runtime's atanf for every lane and the vector powers: the stage's
        second choice there, for a runtime whose atanf the vector arctangent does not follow. */
    static const CrusherKernels& portableRuntimeArctangent() noexcept;

    /** Four lanes for the rest of the arithmetic, the C runtime's atanf for every lane
        and its powf and pow for every drive, trim and grid scale: SSE2 on x86-64, the
        generic vectors elsewhere. */
    static const CrusherKernels& runtimeMaths() noexcept;

    /** Compares the table's arctangent with atanf over a spread of inputs that reaches
        every range and breakpoint of the function, once with denormals kept and once with
        flush-to-zero and denormals-are-zero set; the thread's mode is restored after. */
    static bool arctangentMatchesRuntime (const CrusherKernels&) noexcept;

    /** Compares the table's drives, trims and grid scales with powf's and pow's over a
        spread of each parameter's range, its ends and the powers of two among the grid
        scales included, in both floating-point modes like the arctangent's check. */
    static bool powersMatchRuntime (const CrusherKernels&) noexcept;
};
