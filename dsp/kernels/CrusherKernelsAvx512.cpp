#include "SimdAvx512.h"
#include "SimdGroup.h"
#include "CrusherKernelsImpl.h"
#include "ParameterPowersImpl.h"

// Built with -mavx512f -mavx512dq (and without FMA). Nothing compiled here runs before
// CrusherKernels::avx512() has found both on the processor and the OS: outside the internal
// templates this file holds only data, initialised at compile time.
namespace
{
using Avx512Pair = SimdGroup<SimdAvx512, 2>;
static_assert (Avx512Pair::width <= CrusherKernels::widestVector, "the stage fills the ramps' values only that far");
} // namespace

extern const CrusherKernels avx512CrusherKernels;

const CrusherKernels avx512CrusherKernels { "avx512",
                                            &CrusherKernelsImpl::steady<SimdAvx512, true>,
                                            &CrusherKernelsImpl::steadyPair<SimdAvx512, true>,
                                            &CrusherKernelsImpl::ramp<Avx512Pair, SimdAvx512, true>,
                                            &CrusherKernelsImpl::arctangentRun<Avx512Pair, SimdAvx512, true>,
                                            true,
                                            &ParameterPowersImpl::vectorDrives,
                                            &ParameterPowersImpl::vectorTrims,
                                            &ParameterPowersImpl::vectorGridScales,
                                            true,
                                            &CrusherKernelsImpl::blendWeights<SimdAvx512> };
