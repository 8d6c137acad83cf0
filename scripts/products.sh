#!/usr/bin/env bash
# What install.sh installs, and where. Sourced by install.sh and by its test
# (tests/release/install_products_test.sh), which set the folders first: vst3, vst3_presets,
# lv2, prefix and data; and the manifest started (scripts/manifest.sh).

quendrix_products_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs everything from the Release build in TREE, one line each. The factory presets
# go file by file into a folder that holds the user's own presets too: a file of the same
# name that is there already stays.
quendrix_install_products()
{
    local tree="$1" root="$quendrix_products_root" preset
    quendrix_install_item "$tree/plugin/Quendrix_artefacts/Release/VST3/Quendrix.vst3" "$vst3/Quendrix.vst3"
    quendrix_install_item "$tree/plugin/Quendrix_artefacts/Release/LV2/Quendrix.lv2" "$lv2/Quendrix.lv2"
    quendrix_install_item "$tree/apps/render/quendrix_render_artefacts/Release/quendrix-render" "$prefix/bin/quendrix-render"
    quendrix_install_item "$root/apps/render/quendrix-render.1" "$prefix/share/man/man1/quendrix-render.1"
    quendrix_install_item "$root/apps/render/quendrix-render.bash-completion" \
        "$data/bash-completion/completions/quendrix-render"

    for preset in "$tree/presets/vst3/"*.vstpreset; do
        quendrix_install_new_file "$preset" "$vst3_presets/$(basename "$preset")"
    done
}
