#include "SimdSse2.h"
#include "SimdGroup.h"
#include "CrusherKernelsImpl.h"
#include "ParameterPowersImpl.h"

// The baseline tables, for every x86-64 processor: one with the vector arctangent and powers,
// and the fallback that calls the C runtime's atanf, powf and pow for every value.
namespace
{
using Sse2Pair = SimdGroup<SimdSse2, 2>;
static_assert (Sse2Pair::width <= CrusherKernels::widestVector, "the stage fills the ramps' values only that far");
} // namespace

extern const CrusherKernels sse2CrusherKernels;
extern const CrusherKernels runtimeMathsCrusherKernels;

const CrusherKernels sse2CrusherKernels { "sse2",
                                          &CrusherKernelsImpl::steady<SimdSse2, true>,
                                          &CrusherKernelsImpl::steadyPair<SimdSse2, true>,
                                          &CrusherKernelsImpl::ramp<Sse2Pair, SimdSse2, true>,
                                          &CrusherKernelsImpl::arctangentRun<Sse2Pair, SimdSse2, true>,
                                          true,
                                          &ParameterPowersImpl::vectorDrives,
                                          &ParameterPowersImpl::vectorTrims,
                                          &ParameterPowersImpl::vectorGridScales,
                                          true,
                                          &CrusherKernelsImpl::blendWeights<SimdSse2> };

const CrusherKernels runtimeMathsCrusherKernels { "sse2+libm",
                                                       &CrusherKernelsImpl::steady<SimdSse2, false>,
                                                       &CrusherKernelsImpl::steadyPair<SimdSse2, false>,
                                                       &CrusherKernelsImpl::ramp<Sse2Pair, SimdSse2, false>,
                                                       &CrusherKernelsImpl::arctangentRun<Sse2Pair, SimdSse2, false>,
                                                       false,
                                                       &ParameterPowers::runtimeDrives,
                                                       &ParameterPowers::runtimeTrims,
                                                       &ParameterPowers::runtimeGridScales,
                                                       false,
                                                       &CrusherKernelsImpl::blendWeights<SimdSse2> };
