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
} // namespace

const CrusherKernels& CrusherKernels::portable() noexcept
{
    static constexpr CrusherKernels table { "portable",
                                            &CrusherKernelsImpl::steady<PortablePair, true>,
                                            &CrusherKernelsImpl::ramp<PortablePair, true>,
                                            &CrusherKernelsImpl::arctangentRun<PortablePair, true>,
                                            true,
                                            &ParameterPowersImpl::vectorDrives,
                                            &ParameterPowersImpl::vectorTrims,
                                            &ParameterPowersImpl::vectorGridScales,
                                            true };
    return table;
}

const CrusherKernels& CrusherKernels::portableRuntimeArctangent() noexcept
{
    static constexpr CrusherKernels table { "portable+atanf",
                                            &CrusherKernelsImpl::steady<PortablePair, false>,
                                            &CrusherKernelsImpl::ramp<PortablePair, false>,
                                            &CrusherKernelsImpl::arctangentRun<PortablePair, false>,
                                            false,
                                            &ParameterPowersImpl::vectorDrives,
                                            &ParameterPowersImpl::vectorTrims,
                                            &ParameterPowersImpl::vectorGridScales,
                                            true };
    return table;
}

#if ! defined(__x86_64__)
const CrusherKernels& CrusherKernels::runtimeMaths() noexcept
{
    static constexpr CrusherKernels table { "portable+libm",
                                            &CrusherKernelsImpl::steady<PortablePair, false>,
                                            &CrusherKernelsImpl::ramp<PortablePair, false>,
                                            &CrusherKernelsImpl::arctangentRun<PortablePair, false>,
                                            false,
                                            &ParameterPowers::runtimeDrives,
                                            &ParameterPowers::runtimeTrims,
                                            &ParameterPowers::runtimeGridScales,
                                            false };
    return table;
}
#endif
