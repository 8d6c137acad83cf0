#!/usr/bin/env bash
# Makes the Windows installer (with Debian's makensis) and the zip from the built module
# and, when one is given, the built quendrix-render.exe.
# Every staged file gets the same time stamp, that of the last commit (or
# $SOURCE_DATE_EPOCH), so that two builds of one commit give the same bytes.
#   package.sh MODULE OUTPUT_DIR PRODUCT COMPANY COPYRIGHT VERSION PRESETS [RENDERER]
# PRESETS is the folder of the factory presets' .vstpreset files.
set -euo pipefail

module="$1" out="$2" product="$3" company="$4" copyright="$5" version="$6" presets="$7" renderer="${8:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bundle="${module%/Contents/*}"
setup="$out/Quendrix-$version-win64-setup.exe"
zip="$out/Quendrix-$version-win64.zip"
stage="$out/stage"

epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"

rm -rf "$stage"
mkdir -p "$stage"
cp -R "$bundle" "$stage/Quendrix.vst3"
renderer_define=()
renderer_file=()
if [ -n "$renderer" ]; then
    cp "$renderer" "$stage/quendrix-render.exe"
    renderer_define=("-DRENDERER=1")
    renderer_file=(quendrix-render.exe)
fi

# The presets, and the installer's macros that install and delete them by name, so that the
# uninstaller removes those files and no preset of the user's.
# The zip holds them in the folders Windows hosts search, to be copied as they are.
mkdir "$stage/presets"
zip_presets="VST3 Presets/$company/$product"
mkdir -p "$stage/$zip_presets"
cp "$presets"/*.vstpreset "$stage/$zip_presets/"
{
    echo '!macro InstallPresets'
    for preset in "$presets"/*.vstpreset; do
        cp "$preset" "$stage/presets/"
        printf '    File "${STAGE}\\presets\\%s"\n' "$(basename "$preset")"
    done
    echo '!macroend'
    echo '!macro DeletePresets'
    for preset in "$presets"/*.vstpreset; do
        printf '    Delete "${PRESET_DIR}\\%s"\n' "$(basename "$preset")"
    done
    echo '!macroend'
} > "$stage/presets.nsh"
# Windows line ends, for Notepad and the installer's licence page.
sed 's/$/\r/' "$root/README.md" > "$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" > "$stage/LICENSE.txt"
sed -e "s/@VERSION@/$version/g" -e "s/@COMPANY@/$company/g" -e 's/$/\r/' \
    "$here/INSTALL.txt" > "$stage/INSTALL.txt"
chmod -R u=rwX,go=rX "$stage"
find "$stage" -exec touch -h -d "@$epoch" {} +

makensis -V2 -WX -NOCD -INPUTCHARSET UTF8 \
    "-DPRODUCT=$product" "-DCOMPANY=$company" "-DCOPYRIGHT=$copyright" \
    "-DVERSION=$version" "-DVERSION4=$version.0" "-DSTAGE=$stage" \
    "-DLICENSE=$stage/LICENSE.txt" "-DOUTFILE=$setup.part" "${renderer_define[@]}" "$here/Quendrix.nsi"
mv "$setup.part" "$setup"

# Entries in a fixed order, without the extra fields that hold owners and local times.
rm -f "$zip.part"
(cd "$stage" && find Quendrix.vst3 "VST3 Presets" -type d -printf '%p/\n' -o -print | LC_ALL=C sort |
    TZ=UTC zip -X -q -@ "$zip.part" && TZ=UTC zip -X -q "$zip.part" "${renderer_file[@]}" INSTALL.txt LICENSE.txt)
mv "$zip.part" "$zip"
