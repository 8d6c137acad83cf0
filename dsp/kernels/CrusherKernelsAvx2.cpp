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
} // namespace

extern const CrusherKernels avx2CrusherKernels;

const CrusherKernels avx2CrusherKernels { "avx2",
                                          &CrusherKernelsImpl::steady<Avx2Pair, true>,
                                          &CrusherKernelsImpl::ramp<Avx2Pair, true>,
                                          &CrusherKernelsImpl::arctangentRun<Avx2Pair, true>,
                                          true,
                                          &ParameterPowersImpl::vectorDrives,
                                          &ParameterPowersImpl::vectorTrims,
                                          &ParameterPowersImpl::vectorGridScales,
                                          true };
