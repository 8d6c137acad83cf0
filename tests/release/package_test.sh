#!/usr/bin/env bash
# Checks the Debian package's name, fields and file list, that its documents are the
# source tree's, and runs the packaged renderer on the packaged module unpacked into a
# scratch root: it must load it and render the demo exactly as the build tree's renderer
# and module do.
# The factory presets are the built ones, where VST3 hosts look for them.
# Usage: package_test.sh PACKAGE_DIR SOURCE_TREE BUILT_RENDERER BUILT_MODULE_BUNDLE BUILT_PRESETS
set -euo pipefail

package_dir="$1"
source_tree="$2"
built_renderer="$3"
built_bundle="$4"
built_presets="$5"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# A cross-build's package is for its target, whose programs run under the emulator.
architecture="${QUENDRIX_PACKAGE_ARCHITECTURE:-$(dpkg --print-architecture)}"
machine="${QUENDRIX_PACKAGE_MACHINE:-$(uname -m)}"
emulator=(${QUENDRIX_EMULATOR:+"$QUENDRIX_EMULATOR"})
package="$package_dir/quendrix_1.0.1_${architecture}.deb"
[ -f "$package" ] || { echo "no $package; there is: $(ls "$package_dir")"; exit 1; }

fields="$(dpkg-deb -f "$package" Package Version Architecture)"
expected_fields="Package: quendrix
Version: 1.0.1
Architecture: $architecture"
[ "$fields" = "$expected_fields" ] || { echo "fields: $fields"; exit 1; }

# Every file and folder of the package, in dpkg-deb's order. A cross-build makes no LV2
# bundle (JUCE writes its Turtle files by running the plug-in).
with_lv2="${QUENDRIX_PACKAGE_LV2:-1}"
lv2_listing=""
[ "$with_lv2" = 0 ] || lv2_listing="./usr/lib/lv2/
./usr/lib/lv2/Quendrix.lv2/
./usr/lib/lv2/Quendrix.lv2/dsp.ttl
./usr/lib/lv2/Quendrix.lv2/libQuendrix.so
./usr/lib/lv2/Quendrix.lv2/manifest.ttl
./usr/lib/lv2/Quendrix.lv2/presets.ttl
./usr/lib/lv2/Quendrix.lv2/ui.ttl
"
# The presets' folder and files, in dpkg-deb's order (by name); their names hold spaces.
preset_folder="./usr/share/vst3/presets/Ferrowyn/Quendrix Bitcrusher"
preset_listing="$(cd "$built_presets" && ls -1 *.vstpreset | LC_ALL=C sort | sed "s|^|$preset_folder/|")"
listing="$(dpkg-deb -c "$package" | sed -E 's/^([^ ]+ +){5}//')"
expected_listing="./usr/
./usr/bin/
./usr/bin/quendrix-render
./usr/lib/
${lv2_listing}./usr/lib/vst3/
./usr/lib/vst3/Quendrix.vst3/
./usr/lib/vst3/Quendrix.vst3/Contents/
./usr/lib/vst3/Quendrix.vst3/Contents/${machine}-linux/
./usr/lib/vst3/Quendrix.vst3/Contents/${machine}-linux/Quendrix.so
./usr/share/
./usr/share/bash-completion/
./usr/share/bash-completion/completions/
./usr/share/bash-completion/completions/quendrix-render
./usr/share/doc/
./usr/share/doc/quendrix/
./usr/share/doc/quendrix/changelog.gz
./usr/share/doc/quendrix/copyright
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/quendrix-render.1.gz
./usr/share/vst3/
./usr/share/vst3/presets/
./usr/share/vst3/presets/Ferrowyn/
$preset_folder/
$preset_listing"
if [ "$listing" != "$expected_listing" ]; then
    echo "unexpected file list:"
    diff <(echo "$expected_listing") <(echo "$listing") || true
    exit 1
fi

root="$scratch/root"
dpkg-deb -x "$package" "$root"

same()
{
    cmp "$1" "$2" || { echo "$1 is not $2"; exit 1; }
}
same "$root/usr/share/doc/quendrix/copyright" "$source_tree/packaging/copyright"
same "$root/usr/share/bash-completion/completions/quendrix-render" "$source_tree/apps/render/quendrix-render.bash-completion"
same <(gzip -dc "$root/usr/share/man/man1/quendrix-render.1.gz") "$source_tree/apps/render/quendrix-render.1"
same <(gzip -dc "$root/usr/share/doc/quendrix/changelog.gz") "$source_tree/packaging/changelog"
for preset in "$built_presets"/*.vstpreset; do
    same "$root/usr/share/vst3/presets/Ferrowyn/Quendrix Bitcrusher/$(basename "$preset")" "$preset"
done

mkdir "$scratch/home"
packaged_bundle="$root/usr/lib/vst3/Quendrix.vst3"

# The packaged LV2 bundle is found where hosts look for it.
if [ "$with_lv2" != 0 ]; then
    LV2_PATH="$root/usr/lib/lv2" lv2ls | grep -qxF "https://ferrowyn.com/plugins/quendrix-bitcrusher" \
        || { echo "lv2ls does not find the packaged LV2 plug-in"; exit 1; }
fi

parameters="$(HOME="$scratch/home" timeout 60 "${emulator[@]}" "$root/usr/bin/quendrix-render" \
    --plugin "$packaged_bundle" --list-params)"
grep -qxF "Module:  $packaged_bundle" <<< "$parameters" || { echo "$parameters"; exit 1; }
grep -q "^Bit Depth  *--bit-depth  *0.00 to 100.00" <<< "$parameters" || { echo "$parameters"; exit 1; }

HOME="$scratch/home" timeout 60 "${emulator[@]}" "$root/usr/bin/quendrix-render" --quiet --plugin "$packaged_bundle" \
    --demo --bit-depth 62.5 --volume 6 "$scratch/packaged.wav"
HOME="$scratch/home" timeout 60 "${emulator[@]}" "$built_renderer" --quiet --plugin "$built_bundle" \
    --demo --bit-depth 62.5 --volume 6 "$scratch/built.wav"
cmp "$scratch/packaged.wav" "$scratch/built.wav"

echo "package $(basename "$package"): fields, file list, documents and packaged render all as expected"
