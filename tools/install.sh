#!/usr/bin/env bash
# Builds the plug-in in Release and installs Quendrix.vst3 into ~/.vst3.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

quendrix_install_packages

tree="$QUENDRIX_ROOT/build"
quendrix_configure "$tree" -DCMAKE_BUILD_TYPE=Release
cmake --build "$tree" --target Quendrix_VST3 -j "$(quendrix_jobs)"

bundle="$tree/Quendrix_artefacts/Release/VST3/Quendrix.vst3"
destination="$HOME/.vst3"
mkdir -p "$destination"
rm -rf "$destination/Quendrix.vst3"
cp -R "$bundle" "$destination/"

echo "Installed $destination/Quendrix.vst3"
