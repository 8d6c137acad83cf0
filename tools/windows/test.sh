#!/usr/bin/env bash
# Cross-builds the 64-bit Windows module and runs its tests: the DLL's exports, imports and
# version resource, and the module host test and the audio comparison with the Linux module
# under Wine. Expects the Linux tree that tools/test.sh builds (build/), whose module it
# renders for the comparison.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../deps.sh"

quendrix_install_packages "${quendrix_windows_packages[@]}"

jobs="$(quendrix_jobs)"
linux_tree="${QUENDRIX_LINUX_TREE:-$QUENDRIX_ROOT/build}"
tree="${QUENDRIX_WINDOWS_TREE:-$QUENDRIX_ROOT/build-win}"
linux_module="$linux_tree/Quendrix_artefacts/Release/VST3/Quendrix.vst3/Contents/x86_64-linux/Quendrix.so"

"$QUENDRIX_ROOT/tools/windows/build-deps.sh"

# The Linux module's render of the comparison grid.
cmake -S "$QUENDRIX_ROOT/tests/windows/linux-render" -B "$tree/linux-render" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$tree/linux-render" -j "$jobs"
QUENDRIX_VST3_MODULE="$linux_module" "$tree/linux-render/quendrix_module_render" "$tree/linux-render.bin"

quendrix_configure "$tree" -DCMAKE_TOOLCHAIN_FILE="$QUENDRIX_ROOT/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUENDRIX_LINUX_RENDER="$tree/linux-render.bin"
cmake --build "$tree" -j "$jobs"

ctest --test-dir "$tree" --output-on-failure -j "$jobs"
