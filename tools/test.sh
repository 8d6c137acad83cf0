#!/usr/bin/env bash
# Builds and runs the whole test suite: the plain Release build with every test, and a
# ThreadSanitizer + float-cast-overflow build of the in-process tests, whose programs
# the plain build's CTest runs too, so that one summary covers everything.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

quendrix_install_packages

jobs="$(quendrix_jobs)"
sanitizer_tree="$QUENDRIX_ROOT/build-tsan"
tree="$QUENDRIX_ROOT/build"

quendrix_configure "$sanitizer_tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENDRIX_SANITIZE=thread,float-cast-overflow
cmake --build "$sanitizer_tree" --target quendrix_dsp_tests quendrix_plugin_tests quendrix_state_tests -j "$jobs"

quendrix_configure "$tree" -DCMAKE_BUILD_TYPE=Release -DQUENDRIX_SANITIZER_TREE="$sanitizer_tree"
cmake --build "$tree" -j "$jobs"

# The Windows module, cross-built and tested under Wine; QUENDRIX_WINDOWS=0 leaves it out.
if [ "${QUENDRIX_WINDOWS:-1}" != 0 ]; then
    "$QUENDRIX_ROOT/tools/windows/test.sh"
fi

ctest --test-dir "$tree" --output-on-failure -j "$jobs"

