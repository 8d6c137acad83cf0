#!/usr/bin/env bash
# What install.sh installs from the build tree, in a scratch home: the plug-in bundles, the
# renderer and its documents, and the factory presets where VST3 hosts look for a user's
# presets, ~/.vst3/presets/Ferrowyn/Quendrix Bitcrusher; a preset of the user's in that
# folder stays, even one named like a factory preset; uninstalling leaves the home as it
# was before the install.
# Usage: install_products_test.sh BUILD_TREE
set -euo pipefail
tree="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/manifest.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/products.sh"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

home="$scratch/home"
vst3="$home/.vst3"
vst3_presets="$vst3/presets/Ferrowyn/Quendrix Bitcrusher"
lv2="$home/.lv2"
prefix="$home/.local"
data="$home/.local/share"
quendrix_manifest="$data/quendrix/installed-files"
built_presets="$tree/presets/vst3"

snapshot()
{
    (cd "$home" && find . -printf '%y %m %p\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

install_all()
{
    quendrix_uninstall
    quendrix_begin_install
    quendrix_install_products "$tree"
}

expect_presets_installed()
{
    local preset count=0
    for preset in "$built_presets"/*.vstpreset; do
        count=$((count + 1))
        cmp -s "$preset" "$vst3_presets/$(basename "$preset")" || fail "$(basename "$preset") is not the built one"
    done
    [ "$count" -ge 8 ] || fail "only $count presets were built"
    cmp -s "$tree/plugin/Quendrix_artefacts/Release/LV2/Quendrix.lv2/presets.ttl" "$lv2/Quendrix.lv2/presets.ttl" \
        || fail "the LV2 bundle's presets.ttl is not the built one"
}

# An empty home: everything goes in, and uninstalling leaves nothing.
mkdir -p "$home"
before="$(snapshot)"
install_all 2> "$scratch/messages"
expect_presets_installed
[ -x "$prefix/bin/quendrix-render" ] || fail "no renderer"
[ ! -s "$scratch/messages" ] || fail "install said: $(cat "$scratch/messages")"
install_all
expect_presets_installed
quendrix_uninstall
[ "$(snapshot)" = "$before" ] || { fail "uninstall did not restore the empty home:"; diff <(echo "$before") <(snapshot) || true; }

# A home whose preset folder holds the user's own presets, one of them with a factory
# preset's name: both stay as they are, through install, reinstall and uninstall.
taken="$(basename "$(ls "$built_presets"/*.vstpreset | head -n 1)")"
mkdir -p "$vst3_presets"
echo "the user's own take" > "$vst3_presets/$taken"
echo "the user's vocal chain" > "$vst3_presets/My Vocal.vstpreset"
before="$(snapshot)"

install_all 2> "$scratch/messages"
grep -qF "kept $vst3_presets/$taken" "$scratch/messages" || fail "no word on the kept preset: $(cat "$scratch/messages")"
[ "$(cat "$vst3_presets/$taken")" = "the user's own take" ] || fail "the user's $taken was replaced"
[ "$(cat "$vst3_presets/My Vocal.vstpreset")" = "the user's vocal chain" ] || fail "the user's preset changed"
for preset in "$built_presets"/*.vstpreset; do
    [ "$(basename "$preset")" = "$taken" ] && continue
    cmp -s "$preset" "$vst3_presets/$(basename "$preset")" || fail "$(basename "$preset") is not the built one"
done

install_all 2> /dev/null
quendrix_uninstall
[ "$(snapshot)" = "$before" ] || { fail "uninstall did not keep the user's presets as they were:"; diff <(echo "$before") <(snapshot) || true; }

[ "$failures" -eq 0 ] || exit 1
echo "install.sh's products: installed from $tree, the user's presets kept, and removed again"
