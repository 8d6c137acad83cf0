#!/usr/bin/env bash
# Cross-builds the 64-bit Windows module, quendrix-render.exe, their installer and zip, and
# runs their tests: the DLL's exports, imports and version resource, the module host test
# and the audio comparison with the Linux module under Wine, the renderer's against the
# Linux renderer's, the editor in a window under Wine and Xvfb
# against the Linux editor's screenshot, and the installer's install, upgrade and uninstall
# under Wine. Expects the Linux tree that scripts/test.sh builds (build/), whose module and
# screenshot tool make what the Windows results are compared with.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../deps.sh"

quendrix_install_packages "${quendrix_windows_packages[@]}"

jobs="$(quendrix_jobs)"
linux_tree="${QUENDRIX_LINUX_TREE:-$QUENDRIX_ROOT/build}"
tree="${QUENDRIX_WINDOWS_TREE:-$QUENDRIX_ROOT/build-win}"
linux_module="$linux_tree/plugin/Quendrix_artefacts/Release/VST3/Quendrix.vst3/Contents/x86_64-linux/Quendrix.so"

"$QUENDRIX_ROOT/scripts/windows/build-deps.sh"

# The Linux module's render of the comparison grid, and the Linux renderer that the Windows
# renderer's outputs are compared with.
mkdir -p "$tree"
cmake --build "$linux_tree" -j "$jobs" --target quendrix_module_render quendrix_render
QUENDRIX_VST3_MODULE="$linux_module" "$linux_tree/tests/windows/quendrix_module_render" "$tree/linux-render.bin"

# The Linux editor's screenshot, which the Windows editor's must match.
xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
    "$linux_tree/tools/screenshot/quendrix_screenshot_artefacts/Release/quendrix_screenshot" \
    --plugin "$linux_tree/plugin/Quendrix_artefacts/Release/VST3/Quendrix.vst3" \
    --picture "$QUENDRIX_ROOT/resources/Quendrix Background.png" --screenshot "$tree/linux-screenshot.png"

# The last commit's time for the linker's time stamp and the installer's file times, so
# that a clean build of one commit gives the same module, installer and zip.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch="$(git -C "$QUENDRIX_ROOT" log -1 --format=%ct 2>/dev/null)"; then
    export SOURCE_DATE_EPOCH="$epoch"
fi

quendrix_configure "$tree" -DCMAKE_TOOLCHAIN_FILE="$QUENDRIX_ROOT/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUENDRIX_LINUX_RENDER="$tree/linux-render.bin" \
    -DQUENDRIX_LINUX_SCREENSHOT="$tree/linux-screenshot.png" \
    -DQUENDRIX_LINUX_RENDERER="$linux_tree/apps/render/quendrix_render_artefacts/Release/quendrix-render" \
    -DQUENDRIX_LINUX_MODULE_BUNDLE="$linux_tree/plugin/Quendrix_artefacts/Release/VST3/Quendrix.vst3"
cmake --build "$tree" -j "$jobs"

ctest --test-dir "$tree" --output-on-failure -j "$jobs"
