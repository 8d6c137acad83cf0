#include "SimdSse2.h"
#include "SimdGroup.h"
#include "CrusherKernelsImpl.h"

// The baseline tables, for every x86-64 processor: one with the own arctangent, and the
// fallback that calls the C runtime's atanf for every lane.
namespace
{
using Sse2Pair = SimdGroup<SimdSse2, 2>;
} // namespace

extern const CrusherKernels sse2CrusherKernels;
extern const CrusherKernels runtimeArctangentCrusherKernels;

const CrusherKernels sse2CrusherKernels { "sse2",
                                          &CrusherKernelsImpl::steady<Sse2Pair, true>,
                                          &CrusherKernelsImpl::ramp<Sse2Pair, true>,
                                          &CrusherKernelsImpl::arctangentRun<Sse2Pair, true>,
                                          true };

const CrusherKernels runtimeArctangentCrusherKernels { "sse2+atanf",
                                                       &CrusherKernelsImpl::steady<Sse2Pair, false>,
                                                       &CrusherKernelsImpl::ramp<Sse2Pair, false>,
                                                       &CrusherKernelsImpl::arctangentRun<Sse2Pair, false>,
                                                       false };
