#!/usr/bin/env bash
# Builds the Debian package from the build tree into OUT_DIR, replacing what was there, for
# the tests that check it. Usage: build_package.sh BUILD_TREE OUT_DIR
set -euo pipefail

build_tree="$1"
out="$2"

rm -rf "$out"
mkdir -p "$out"
if ! cpack --config "$build_tree/CPackConfig.cmake" -B "$out/cpack" > "$out/cpack.log" 2>&1; then
    cat "$out/cpack.log"
    exit 1
fi

mv "$out"/cpack/*.deb "$out/"
rm -rf "$out/cpack"
ls "$out"/*.deb
