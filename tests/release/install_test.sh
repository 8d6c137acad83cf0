#!/usr/bin/env bash
# install.sh's manifest (scripts/manifest.sh) in a scratch home: uninstalling leaves the home
# exactly as it was before the install, keeps what someone else put into or changed in the
# installed folders, and a reinstall or a symbolic link in the way changes none of that.
# Usage: install_test.sh SOURCE_TREE
set -euo pipefail
source "$1/scripts/manifest.sh"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What there is to install: a bundle with nested folders, a program and a document.
products="$scratch/products"
mkdir -p "$products/Thing.vst3/Contents/x86_64-linux" "$products/Thing.vst3/Contents/Resources"
echo module > "$products/Thing.vst3/Contents/x86_64-linux/Thing.so"
echo info > "$products/Thing.vst3/Contents/Resources/moduleinfo.json"
printf '#!/bin/sh\necho thing\n' > "$products/thing"
chmod 755 "$products/thing"
echo manual > "$products/thing.1"

# A home with some of the folders there already, one of them holding someone else's file.
home="$scratch/home"
mkdir -p "$home/.local/bin" "$home/.vst3/Other.vst3"
echo other > "$home/.local/bin/other-tool"
echo other > "$home/.vst3/Other.vst3/other.so"
quendrix_manifest="$home/.local/share/thing/installed-files"

snapshot()
{
    (cd "$home" && find . -printf '%y %m %p\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

install_all()
{
    quendrix_uninstall
    quendrix_begin_install
    quendrix_install_item "$products/Thing.vst3" "$home/.vst3/Thing.vst3"
    quendrix_install_item "$products/thing" "$home/.local/bin/thing"
    quendrix_install_item "$products/thing.1" "$home/.local/share/man/man1/thing.1"
}

before="$(snapshot)"

# Installed: the same bytes and modes as the products; everything listed once.
install_all
diff -r "$products/Thing.vst3" "$home/.vst3/Thing.vst3" || fail "the bundle differs from its source"
cmp -s "$products/thing" "$home/.local/bin/thing" || fail "the program differs from its source"
[ "$(stat -c %a "$home/.local/bin/thing")" = 755 ] || fail "the program lost its mode"
[ "$(grep -c '^file ' "$quendrix_manifest")" = 4 ] || fail "manifest: $(cat "$quendrix_manifest")"
grep -qx "dir $home/.local/share" "$quendrix_manifest" || fail "the manifest's own folders are not listed"
if grep -qE "^dir ($home/.local/bin|$home/.vst3)$" "$quendrix_manifest"; then
    fail "folders that were there before are listed"
fi

# A second install replaces the first; one uninstall then restores the home exactly.
install_all
[ "$(grep -c '^file ' "$quendrix_manifest")" = 4 ] || fail "after a reinstall: $(cat "$quendrix_manifest")"
quendrix_uninstall
[ "$(snapshot)" = "$before" ] || { fail "uninstall did not restore the home:"; diff <(echo "$before") <(snapshot) || true; }
quendrix_uninstall # nothing left to do, and no error

# A changed file and a file someone added stay, with their folders; the rest goes.
install_all
echo changed >> "$home/.local/bin/thing"
echo added > "$home/.vst3/Thing.vst3/Contents/Resources/added.txt"
messages="$(quendrix_uninstall 2>&1)"
[ -f "$home/.local/bin/thing" ] || fail "a changed file was removed"
[ -f "$home/.vst3/Thing.vst3/Contents/Resources/added.txt" ] || fail "an added file was removed"
[ ! -e "$home/.vst3/Thing.vst3/Contents/x86_64-linux" ] || fail "an installed folder was left"
[ ! -e "$home/.local/share" ] || fail "the manifest's folders were left"
grep -q "kept $home/.local/bin/thing: it has changed" <<< "$messages" || fail "no word on the changed file: $messages"
rm -rf "$home/.local/bin/thing" "$home/.vst3/Thing.vst3"
[ "$(snapshot)" = "$before" ] || fail "uninstall removed something else"

# A symbolic link where the bundle goes is replaced, never written through.
elsewhere="$scratch/elsewhere"
mkdir -p "$elsewhere/Thing.vst3"
ln -s "$elsewhere/Thing.vst3" "$home/.vst3/Thing.vst3"
install_all
[ -d "$home/.vst3/Thing.vst3" ] && [ ! -L "$home/.vst3/Thing.vst3" ] || fail "the link was not replaced"
[ -z "$(ls -A "$elsewhere/Thing.vst3")" ] || fail "the install wrote through the link"
quendrix_uninstall
[ "$(snapshot)" = "$before" ] || fail "uninstall after replacing a link did not restore the home"

# A failed install can still be uninstalled completely.
quendrix_begin_install
quendrix_install_item "$products/thing" "$home/.local/bin/thing"
if quendrix_install_item "$products/missing" "$home/.local/bin/missing" 2>/dev/null; then
    fail "a missing source was installed"
fi
quendrix_uninstall
[ "$(snapshot)" = "$before" ] || fail "uninstall after a failed install did not restore the home"

[ "$failures" -eq 0 ] || exit 1
echo "manifest: install, reinstall and uninstall leave the home as it was"
