#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in in Release and installs Quendrix.vst3
# into ~/.vst3, builds quendrix-render, and renders its demo through the installed plug-in
# to demo-crushed.wav in the current folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

quendrix_install_packages

tree="$QUENDRIX_ROOT/build"
quendrix_configure "$tree" -DCMAKE_BUILD_TYPE=Release
cmake --build "$tree" --target Quendrix_VST3 quendrix_render -j "$(quendrix_jobs)"

bundle="$tree/Quendrix_artefacts/Release/VST3/Quendrix.vst3"
destination="$HOME/.vst3"
mkdir -p "$destination"
rm -rf "$destination/Quendrix.vst3"
cp -R "$bundle" "$destination/"

echo "Installed $destination/Quendrix.vst3"

# The LV2 bundle, for hosts that load LV2 rather than VST3 plug-ins: ~/.lv2, or
# /usr/local/lib/lv2 when run as root, both on every LV2 host's default search path.
cmake --build "$tree" --target Quendrix_LV2 -j "$(quendrix_jobs)"
lv2_destination="$HOME/.lv2"
[ "$(id -u)" -ne 0 ] || lv2_destination=/usr/local/lib/lv2
mkdir -p "$lv2_destination"
rm -rf "$lv2_destination/Quendrix.lv2"
cp -R "$tree/Quendrix_artefacts/Release/LV2/Quendrix.lv2" "$lv2_destination/"
echo "Installed $lv2_destination/Quendrix.lv2"

# The demo goes through the module just installed, as a DAW would load it.
renderer="$tree/tools/render/quendrix_render_artefacts/Release/quendrix-render"
demo="$PWD/demo-crushed.wav"
"$renderer" --quiet --force --plugin "$destination/Quendrix.vst3" \
    --demo --bit-depth 62.5 --volume 6 "$demo"

cat <<END

Rendered the demo through the plug-in: $demo
Listen to it, and to the dry signal for comparison:
  $renderer --demo --mix 0 demo-dry.wav
Crush your own files (WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo):
  $renderer --bit-depth 60 --volume 6 vocal.wav vocal-crushed.wav
  $renderer --bit-depth 40 --mix 70 -o crushed/ stems/*.wav
  $renderer --help
END
