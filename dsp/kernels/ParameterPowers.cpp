#include "ParameterPowers.h"

#include <cmath>

namespace ParameterPowers
{
double runtimeGridScale (float bitDepthPercent) noexcept
{
    return pow (2.0, 16.0 - ((double) bitDepthPercent / 100.0) * 16.0);
}

double runtimeTrim (float mixPercent) noexcept
{
    const double trimDb = ((double) mixPercent / 100.0) * -0.25;
    return trimDb > -100.0 ? pow (10.0, trimDb * 0.05) : 0.0;
}

float runtimeDrive (float gainDb) noexcept
{
    return gainDb > -100.0f ? powf (10.0f, gainDb * 0.05f) : 0.0f;
}

size_t runtimeDrives (const float* gainDb, float* drive, size_t numValues) noexcept
{
    for (size_t i = 0; i < numValues; ++i)
        drive[i] = runtimeDrive (gainDb[i]);

    return numValues;
}

size_t runtimeGridScales (const float* bitDepthPercent, double* gridScale, size_t numValues) noexcept
{
    for (size_t i = 0; i < numValues; ++i)
        gridScale[i] = runtimeGridScale (bitDepthPercent[i]);

    return numValues;
}

size_t runtimeTrims (const float* mixPercent, double* trim, size_t numValues) noexcept
{
    for (size_t i = 0; i < numValues; ++i)
        trim[i] = runtimeTrim (mixPercent[i]);

    return numValues;
}
} // namespace ParameterPowers
