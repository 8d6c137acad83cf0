#pragma once

#include <cmath>

/**
    The crusher's per-sample arithmetic written out step by step with the C runtime's
    atanf, powf and pow, and nothing else. It is the oracle that every faster or
    differently structured path must match bit for bit, and the baseline of the benchmarks.
*/
namespace CrusherReference
{
inline float crushSample (float x, float gainDb, float mixPercent, float bitDepthPercent) noexcept
{
    const float g = gainDb > -100.0f ? powf (10.0f, gainDb * 0.05f) : 0.0f;
    const float a = atanf (g * x);
    const float s = 2.0f * (0.63661975f * a);

    const double v = ((double) mixPercent / 100.0) * -0.25;
    const double t = v > -100.0 ? pow (10.0, v * 0.05) : 0.0;
    const float s2 = (float) ((double) s * t);

    const double e = 16.0 - ((double) bitDepthPercent / 100.0) * 16.0;
    const double p = pow (2.0, e);
    const double scaled = (double) s2 * p;
    const int k = scaled != scaled ? 0 : (int) scaled;
    const float q = (float) ((double) k / p);

    const double w = (double) mixPercent / 100.0;
    return (float) (w * (double) q + (1.0 - w) * (double) x);
}
} // namespace CrusherReference
