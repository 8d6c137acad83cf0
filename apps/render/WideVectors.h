#pragma once

/**
    Marks a function whose loops over samples are compiled also for AVX2 and AVX-512, the
    widest that the processor has chosen when the program starts: the renderer's binary
    runs on any x86-64, where these loops would use 128-bit vectors only. For the loops that
    move, test and sum bits (the results are the same at any width). GCC on x86-64 Linux
    only; elsewhere the functions are compiled once, for the target of the build.
*/
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
 #define QUENDRIX_WIDE_VECTORS __attribute__ ((target_clones ("default", "avx2", "arch=x86-64-v4")))
#else
 #define QUENDRIX_WIDE_VECTORS
#endif
