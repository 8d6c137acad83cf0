#!/usr/bin/env bash
# Builds and runs the whole test suite in four trees; the plain build's CTest runs the
# other trees' programs too, so that one summary covers everything:
# - build-asan: AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer
#   with its float-to-int overflow check;
# - build-tsan: ThreadSanitizer and the float-to-int overflow check;
#   which programs each builds and runs is the table in cmake/QuendrixTesting.cmake;
# - build-fuzz: clang, the libFuzzer targets with AddressSanitizer, each run briefly;
# - build: Release, every test, the module and its host tests included.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

quendrix_install_packages

jobs="$(quendrix_jobs)"
asan_tree="$QUENDRIX_ROOT/build-asan"
tsan_tree="$QUENDRIX_ROOT/build-tsan"
tree="$QUENDRIX_ROOT/build"

# Runs one step and logs its wall time, so that a CI log shows where the time goes.
timed()
{
    local label="$1" start=$SECONDS
    shift
    "$@"
    echo "test.sh: $label took $((SECONDS - start)) s (total $SECONDS s)"
}

build_tree()
{
    local tree="$1" target="$2"
    shift 2
    quendrix_configure "$tree" "$@"
    cmake --build "$tree" -j "$jobs" ${target:+--target "$target"}
}

# The sanitizer trees are optimised at -O1: with the line tables that QUENDRIX_SANITIZE
# asks for, the AddressSanitizer tree builds in half the time it takes at -O2 with full
# debug information, and the tests still run quickly.
sanitizer_settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG")

timed "build-asan" build_tree "$asan_tree" quendrix_asan_programs "${sanitizer_settings[@]}" \
    -DQUENDRIX_SANITIZE=address,undefined,float-cast-overflow

timed "build-tsan" build_tree "$tsan_tree" quendrix_tsan_programs "${sanitizer_settings[@]}" \
    -DQUENDRIX_SANITIZE=thread,float-cast-overflow

# The libFuzzer targets, built with clang in a tree of their own that holds only them and what
# they need; the plain tree's CTest runs each briefly. QUENDRIX_FUZZ=0 leaves them out. The
# module links no undefined symbols, so it takes AddressSanitizer's runtime as a shared library.
fuzz_tree=""
if [ "${QUENDRIX_FUZZ:-1}" != 0 ]; then
    quendrix_install_packages "${quendrix_fuzz_packages[@]}"
    fuzz_tree="$QUENDRIX_ROOT/build-fuzz"
    timed "build-fuzz" build_tree "$fuzz_tree" quendrix_fuzzers "${sanitizer_settings[@]}" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQUENDRIX_SANITIZE=fuzzer-no-link,address -DQUENDRIX_BENCHMARKS=OFF \
        -DCMAKE_MODULE_LINKER_FLAGS=-shared-libasan -DCMAKE_EXE_LINKER_FLAGS=-shared-libasan
fi

timed "build" build_tree "$tree" "" -DCMAKE_BUILD_TYPE=Release \
    -DQUENDRIX_SANITIZER_TREES="asan=$asan_tree;tsan=$tsan_tree" -DQUENDRIX_FUZZ_TREE="$fuzz_tree"

# The Windows module, cross-built and tested under Wine; QUENDRIX_WINDOWS=0 leaves it out.
if [ "${QUENDRIX_WINDOWS:-1}" != 0 ]; then
    timed "the Windows module" "$QUENDRIX_ROOT/scripts/windows/test.sh"
fi

# The aarch64 module, renderer and package, cross-built and tested under qemu;
# QUENDRIX_AARCH64=0 leaves them out.
if [ "${QUENDRIX_AARCH64:-1}" != 0 ]; then
    timed "the aarch64 build" "$QUENDRIX_ROOT/scripts/aarch64/test.sh"
fi

timed "the tests" ctest --test-dir "$tree" --output-on-failure -j "$jobs"
