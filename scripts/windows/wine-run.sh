#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in a Wine prefix of its own, and waits for
# the prefix's wineserver to finish so that the next run starts from a quiet prefix.
#   WINEPREFIX=<folder> scripts/windows/wine-run.sh program.exe [arguments]
set -euo pipefail

: "${WINEPREFIX:?set WINEPREFIX to a folder in the build tree}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
# No Mono or Gecko installer dialogs when the prefix is created: nothing here needs them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine=wine64
command -v "$wine" > /dev/null || wine=/usr/lib/wine/wine64

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot -i > /dev/null 2>&1 || true
    wineserver -w
fi

status=0
"$wine" "$@" || status=$?
wineserver -w
exit "$status"
