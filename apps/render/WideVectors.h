#pragma once

/**
    Marks a function whose loops over samples are compiled also for AVX2 and AVX-512, the
    widest the processor has chosen when the program starts: the renderer's binary runs on
    any x86-64, where these loops would use 128-bit vectors only. For loops whose results
    are the same at any width: moving, testing and summing bits, and rounding to integers
    after a product by a power of two, which is exact. GCC on x86-64 Linux
    only; elsewhere the functions are compiled once, for the target of the build. Not in
    the sanitizer trees either: the loader picks the clone before a sanitizer's runtime has
    started, which the instrumented choice would need.
*/
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define QUENDRIX_WIDE_VECTORS __attribute__ ((target_clones ("default", "avx2", "arch=x86-64-v4")))
#else
 #define QUENDRIX_WIDE_VECTORS
#endif
