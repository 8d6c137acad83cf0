#!/usr/bin/env bash
# Cross-builds the module, the renderer and the test programs for 64-bit ARM Linux and runs
# their tests under qemu-aarch64: the DSP, plug-in, state, module and renderer tests, the
# arm64 Debian package, and the vector powers' identity check over every n-th value. The
# arm64 libraries go onto this machine beside its own (Debian's multiarch), which leaves
# the machine's amd64 packages installed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../deps.sh"

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo dpkg --add-architecture arm64
fi

quendrix_install_packages "${quendrix_aarch64_packages[@]}"

jobs="$(quendrix_jobs)"
tree="${QUENDRIX_AARCH64_TREE:-$QUENDRIX_ROOT/build-aarch64}"

# Only what the tests need: no benchmarks, and CPack installs the module and the renderer
# as they are built rather than building the whole tree first.
quendrix_configure "$tree" -DCMAKE_TOOLCHAIN_FILE="$QUENDRIX_ROOT/cmake/toolchains/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUENDRIX_BENCHMARKS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build "$tree" -j "$jobs" --target quendrix_emulated_programs

ctest --test-dir "$tree" --output-on-failure -j "$jobs"
