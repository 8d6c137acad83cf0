#pragma once

#if defined(__x86_64__)
 #include <xmmintrin.h>
#endif

/**
    The calling thread's floating-point control register, and the bits in it that make the
    processor treat denormals as zeros, as JUCE's ScopedNoDenormals sets them: MXCSR's
    flush-to-zero and denormals-are-zero on x86-64, FPCR's FZ on aarch64, which flushes
    subnormal operands and results alike.
*/
namespace FloatingPointMode
{
using Word = unsigned int;

#if defined(__x86_64__)
constexpr Word flushDenormals = 0x8040;

inline Word get() noexcept { return _mm_getcsr(); }
inline void set (Word mode) noexcept { _mm_setcsr (mode); }
#elif defined(__aarch64__)
constexpr Word flushDenormals = 1u << 24;

inline Word get() noexcept { return __builtin_aarch64_get_fpcr(); }
inline void set (Word mode) noexcept { __builtin_aarch64_set_fpcr (mode); }
#else
 #error "The floating-point mode of this processor is not known"
#endif
} // namespace FloatingPointMode
