#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and quendrix-render in Release, and
# installs them: Quendrix.vst3 into ~/.vst3 and its factory presets into
# ~/.vst3/presets/Ferrowyn/Quendrix Bitcrusher, Quendrix.lv2 into ~/.lv2 (/usr/local/lib/lv2 as
# root), quendrix-render with its manual page and bash completion into /usr/local when run
# as root, else into ~/.local. Then renders the demo through the installed plug-in to
# demo-crushed.wav in the current folder.
#
# Every file and folder it makes is listed in a manifest, and `install.sh --uninstall`
# removes exactly those again. An earlier installation is uninstalled first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
source "$QUENDRIX_ROOT/scripts/manifest.sh"
source "$QUENDRIX_ROOT/scripts/products.sh"

if [ "$(id -u)" -eq 0 ]; then
    prefix=/usr/local
    data="$prefix/share"
else
    prefix="$HOME/.local"
    data="${XDG_DATA_HOME:-$HOME/.local/share}"
fi
vst3="$HOME/.vst3"
# Where VST3 hosts look for a user's presets of the plug-in; the factory presets go there.
vst3_presets="$vst3/presets/Ferrowyn/Quendrix Bitcrusher"
# The LV2 bundle goes where every LV2 host looks by default: ~/.lv2, or /usr/local/lib/lv2.
lv2="$HOME/.lv2"
[ "$(id -u)" -ne 0 ] || lv2=/usr/local/lib/lv2
quendrix_manifest="$data/quendrix/installed-files"

case "${1:-}" in
    "") ;;
    --uninstall)
        quendrix_uninstall
        echo "Uninstalled what $0 had installed."
        exit 0
        ;;
    *)
        echo "usage: $0 [--uninstall]" >&2
        exit 2
        ;;
esac

quendrix_install_packages

tree="$QUENDRIX_ROOT/build"
quendrix_configure "$tree" -DCMAKE_BUILD_TYPE=Release
cmake --build "$tree" --target Quendrix_VST3 Quendrix_LV2 quendrix_render quendrix_vst3_presets -j "$(quendrix_jobs)"

quendrix_uninstall
quendrix_begin_install
quendrix_install_products "$tree"

echo "Installed $vst3/Quendrix.vst3 with its factory presets in $vst3_presets,"
echo "$lv2/Quendrix.lv2 and $prefix/bin/quendrix-render (list: $quendrix_manifest)"

# The demo goes through the module just installed, as a DAW would load it.
demo="$PWD/demo-crushed.wav"
"$prefix/bin/quendrix-render" --quiet --force --plugin "$vst3/Quendrix.vst3" \
    --demo --bit-depth 62.5 --volume 6 "$demo"

cat <<END

Rendered the demo through the plug-in: $demo
Listen to it, and to the dry signal for comparison:
  quendrix-render --demo --mix 0 demo-dry.wav
Crush your own files (WAV, AIFF, FLAC, Ogg, MP3 and more; mono or stereo):
  quendrix-render --bit-depth 60 --volume 6 vocal.wav vocal-crushed.wav
  quendrix-render --bit-depth 40 --mix 70 -o crushed/ stems/*.wav
  quendrix-render --help; man quendrix-render
Remove everything installed here again: bash $0 --uninstall
END

case ":$PATH:" in
    *":$prefix/bin:"*) ;;
    *)
        cat <<END

$prefix/bin is not on your PATH yet. Debian's ~/.profile adds it at login
once it exists: log in again (or run: . ~/.profile) and quendrix-render is found.
END
        ;;
esac
