// Prints which crusher kernels the start-up check picks on this machine and C runtime, and
// whether the vectorised arctangent and the vector powers agree with the runtime's atanf,
// powf and pow here.

#include "dsp/kernels/CrusherKernels.h"

#include <cstdio>

int main()
{
    const auto& sse2 = CrusherKernels::sse2();
    const auto* avx2 = CrusherKernels::avx2();

    std::printf ("AVX2 kernels available: %s\n", avx2 != nullptr ? "yes" : "no");
    std::printf ("vector arctangent (SSE2) matches atanf: %s\n",
                 CrusherKernels::arctangentMatchesRuntime (sse2) ? "yes" : "no");

    if (avx2 != nullptr)
        std::printf ("vector arctangent (AVX2) matches atanf: %s\n",
                     CrusherKernels::arctangentMatchesRuntime (*avx2) ? "yes" : "no");

    std::printf ("vector powers match powf and pow: %s\n", CrusherKernels::powersMatchRuntime (sse2) ? "yes" : "no");
    std::printf ("kernels chosen: %s\n", CrusherKernels::best().name);
    return 0;
}
