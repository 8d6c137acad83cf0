#pragma once

#include <cstddef>

/**
    The three powers of the crusher's per-sample conversions, the drive 10^(g / 20) in
    single precision, the trim 10^v and the quantiser's scale 2^e in double precision,
    faster than the C runtime's powf and pow and with the same results for every value
    the parameters can reach.

    Each power is evaluated eight values at a time from a small table (2^(j / 256) for the
    drive and the grid scale, 10^(-j / 512) for the trim) and a short polynomial, to about
    2^-61 relative error for the doubles and 2^-42 for the float, and rounded only where
    that error cannot change the rounding. Where the value lies too close to halfway
    between two floats or doubles, and for parameter values outside their range (0 to
    24 dB, 0 to 100 %), powf or pow itself is called. That this gives the runtime's result
    for every float in the ranges is shown by an exhaustive check (tools/proofs/power-check);
    CrusherKernels checks a sample of it at start-up, so that a different C runtime is
    noticed. The evaluations themselves are in ParameterPowersImpl.h, built once for each
    instruction set of the kernels.
*/
namespace ParameterPowers
{
/** powf (10.0f, gainDb * 0.05f) with the C runtime's powf, exactly as the per-sample
    formula writes it. */
float runtimeDrive (float gainDb) noexcept;

/** pow (2.0, 16.0 - ((double) bitDepthPercent / 100.0) * 16.0) with the C runtime's pow,
    exactly as the per-sample formula writes it. */
double runtimeGridScale (float bitDepthPercent) noexcept;

/** pow (10.0, (((double) mixPercent / 100.0) * -0.25) * 0.05), likewise. */
double runtimeTrim (float mixPercent) noexcept;

/** The drives of a run of gains with powf for every value; returns numValues. The vector
    evaluations, built for each instruction set, are in the kernels' tables. */
size_t runtimeDrives (const float* gainDb, float* drive, size_t numValues) noexcept;

/** The grid scales or trims of a run of values with pow for every value; return numValues. */
size_t runtimeGridScales (const float* bitDepthPercent, double* gridScale, size_t numValues) noexcept;
size_t runtimeTrims (const float* mixPercent, double* trim, size_t numValues) noexcept;
} // namespace ParameterPowers
