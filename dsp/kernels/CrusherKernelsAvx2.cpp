#include "SimdAvx2.h"
#include "SimdGroup.h"
#include "CrusherKernelsImpl.h"
#include "ParameterPowersImpl.h"

// Built with -mavx2 (and without FMA). Nothing compiled here runs before
// CrusherKernels::avx2() has found AVX2 on the processor: outside the internal templates
// this file holds only data, initialised at compile time.
namespace
{
using Avx2Pair = SimdGroup<SimdAvx2, 2>;
static_assert (Avx2Pair::width <= CrusherKernels::widestVector, "the stage fills the ramps' values only that far");
} // namespace

extern const CrusherKernels avx2CrusherKernels;

const CrusherKernels avx2CrusherKernels { "avx2",
                                          &CrusherKernelsImpl::steady<SimdAvx2, true>,
                                          &CrusherKernelsImpl::steadyPair<SimdAvx2, true>,
                                          &CrusherKernelsImpl::ramp<Avx2Pair, SimdAvx2, true>,
                                          &CrusherKernelsImpl::arctangentRun<Avx2Pair, SimdAvx2, true>,
                                          true,
                                          &ParameterPowersImpl::vectorDrives,
                                          &ParameterPowersImpl::vectorTrims,
                                          &ParameterPowersImpl::vectorGridScales,
                                          true,
                                          &CrusherKernelsImpl::blendWeights<SimdAvx2> };
