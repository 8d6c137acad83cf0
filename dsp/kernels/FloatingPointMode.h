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

/** Round to nearest, every exception masked, flush-to-zero and denormals-are-zero. */
constexpr Word processing = 0x1f80 | flushDenormals;

/** The bits that set the mode; the six below them record exceptions that occurred. */
constexpr Word controlBits = 0xffc0;

inline Word get() noexcept { return _mm_getcsr(); }
inline void set (Word mode) noexcept { _mm_setcsr (mode); }

/** The x87 unit's control word, which the SSE registers do not govern: MinGW's atanf and
    pow compute on it. 64-bit precision, round to nearest, every exception masked. */
constexpr unsigned short x87Processing = 0x037f;

inline unsigned short getX87() noexcept
{
    unsigned short word;
    __asm__ __volatile__ ("fnstcw %0" : "=m"(word));
    return word;
}

inline void setX87 (unsigned short word) noexcept
{
    __asm__ __volatile__ ("fldcw %0" : : "m"(word));
}
#elif defined(__aarch64__)
constexpr Word flushDenormals = 1u << 24;

/** Round to nearest, no traps, no default NaN, FZ. */
constexpr Word processing = flushDenormals;

/** FPCR holds only the mode (FPSR records the exceptions). */
constexpr Word controlBits = ~0u;

inline Word get() noexcept { return __builtin_aarch64_get_fpcr(); }
inline void set (Word mode) noexcept { __builtin_aarch64_set_fpcr (mode); }
#else
 #error "The floating-point mode of this processor is not known"
#endif

/**
    Puts the calling thread into the mode the signal path's arithmetic is written for
    (processing, above) and gives it its own mode back at the end of the scope. Hosts and
    drivers leave their threads with other rounding modes, denormal settings and x87
    precisions, which would change the output. Only instructions: no system call, no
    allocation.
*/
class ScopedProcessingMode
{
public:
    ScopedProcessingMode() noexcept
    {
        if (changesMode)
            set (processing);

#if defined(__x86_64__)
        if (savedX87 != x87Processing)
            setX87 (x87Processing);
#endif
    }

    ~ScopedProcessingMode()
    {
        if (changesMode)
            set (saved);

#if defined(__x86_64__)
        if (savedX87 != x87Processing)
            setX87 (savedX87);
#endif
    }

    ScopedProcessingMode (const ScopedProcessingMode&) = delete;
    ScopedProcessingMode& operator= (const ScopedProcessingMode&) = delete;

private:
    const Word saved = get();
    const bool changesMode = (saved & controlBits) != processing;
#if defined(__x86_64__)
    const unsigned short savedX87 = getX87();
#endif
};
} // namespace FloatingPointMode
