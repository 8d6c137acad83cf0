#include "SimdPortable.h"
#include "SimdGroup.h"
#include "CrusherKernelsImpl.h"
#include "ParameterPowersImpl.h"

// The tables in GCC's generic vectors, for processors without the x86-64 kernels: one with
// the vector arctangent and powers, one with the C runtime's atanf and the vector powers, for a
// runtime whose atanf is not the one the vector arctangent follows (aarch64's uses fused
// multiply-adds), and there the fallback that calls atanf, powf and pow for every value.
// x86-64 builds them too, for the tests, but its stage never picks them, so they are
// linked only into programs that ask for them.
namespace
{
using PortablePair = SimdGroup<SimdPortable, 2>;
static_assert (PortablePair::width <= CrusherKernels::widestVector, "the stage fills the ramps' values only that far");
} // namespace

const CrusherKernels& CrusherKernels::portable() noexcept
{
    static constexpr CrusherKernels table { "portable",
                                            &CrusherKernelsImpl::steady<SimdPortable, true>,
                                            &CrusherKernelsImpl::steadyPair<SimdPortable, true>,
                                            &CrusherKernelsImpl::ramp<PortablePair, SimdPortable, true>,
                                            &CrusherKernelsImpl::arctangentRun<PortablePair, SimdPortable, true>,
                                            true,
                                            &ParameterPowersImpl::vectorDrives,
                                            &ParameterPowersImpl::vectorTrims,
                                            &ParameterPowersImpl::vectorGridScales,
                                            true,
                                            &CrusherKernelsImpl::blendWeights<SimdPortable> };
    return table;
}

const CrusherKernels& CrusherKernels::portableRuntimeArctangent() noexcept
{
    static constexpr CrusherKernels table { "portable+atanf",
                                            &CrusherKernelsImpl::steady<SimdPortable, false>,
                                            &CrusherKernelsImpl::steadyPair<SimdPortable, false>,
                                            &CrusherKernelsImpl::ramp<PortablePair, SimdPortable, false>,
                                            &CrusherKernelsImpl::arctangentRun<PortablePair, SimdPortable, false>,
                                            false,
                                            &ParameterPowersImpl::vectorDrives,
                                            &ParameterPowersImpl::vectorTrims,
                                            &ParameterPowersImpl::vectorGridScales,
                                            true,
                                            &CrusherKernelsImpl::blendWeights<SimdPortable> };
    return table;
}

#if ! defined(__x86_64__)
const CrusherKernels& CrusherKernels::runtimeMaths() noexcept
{
    static constexpr CrusherKernels table { "portable+libm",
                                            &CrusherKernelsImpl::steady<SimdPortable, false>,
                                            &CrusherKernelsImpl::steadyPair<SimdPortable, false>,
                                            &CrusherKernelsImpl::ramp<PortablePair, SimdPortable, false>,
                                            &CrusherKernelsImpl::arctangentRun<PortablePair, SimdPortable, false>,
                                            false,
                                            &ParameterPowers::runtimeDrives,
                                            &ParameterPowers::runtimeTrims,
                                            &ParameterPowers::runtimeGridScales,
                                            false,
                                            &CrusherKernelsImpl::blendWeights<SimdPortable> };
    return table;
}
#endif
