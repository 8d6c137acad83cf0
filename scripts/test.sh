#!/usr/bin/env bash
# Builds and runs the whole test suite in three trees; the plain build's CTest runs the
# other trees' programs too, so that one summary covers everything:
# - build-asan: clang, AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer
#   with its float-to-int overflow check, and the libFuzzer targets, each run briefly;
# - build-tsan: ThreadSanitizer and the float-to-int overflow check;
#   which programs each builds and runs is the table in cmake/QuendrixTesting.cmake;
# - build: Release, every test, the module and its host tests included.
# Then the Windows and aarch64 cross-builds, each with its own tests.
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
    # shellcheck disable=SC2086 # the targets are a list
    cmake --build "$tree" -j "$jobs" ${target:+--target $target}
}

# The sanitizer trees are compiled without optimisation, which halves their build time and
# optimises nothing away from the checks; the signal path, where the tests spend their
# time, stays at -O1.
sanitizer_settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG"
    -DQUENDRIX_DSP_OPTIMISATION=-O1 -DQUENDRIX_BENCHMARKS=OFF)

# The ASan tree is built with clang, which compiles JUCE with these checks in half the time
# GCC takes, and so builds the libFuzzer targets too, its whole code instrumented for them;
# the plain tree's CTest runs each briefly. QUENDRIX_FUZZ=0 leaves them out.
quendrix_install_packages "${quendrix_sanitizer_packages[@]}"
asan_sanitizers=address,undefined,float-cast-overflow
asan_targets=quendrix_asan_programs
fuzz_tree=""
if [ "${QUENDRIX_FUZZ:-1}" != 0 ]; then
    asan_sanitizers="$asan_sanitizers,fuzzer-no-link"
    asan_targets="$asan_targets quendrix_fuzzers"
    fuzz_tree="$asan_tree"
fi

timed "build-asan" build_tree "$asan_tree" "$asan_targets" "${sanitizer_settings[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENDRIX_SANITIZE="$asan_sanitizers"

# GCC, whose ThreadSanitizer runtime is a shared library, so that the tests' allocation
# counter can replace operator new (clang links its runtime's own statically).
timed "build-tsan" build_tree "$tsan_tree" quendrix_tsan_programs "${sanitizer_settings[@]}" \
    -DQUENDRIX_SANITIZE=thread,float-cast-overflow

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
