#!/bin/sh
# Runs an aarch64 program under qemu's user-mode emulation:
#   scripts/aarch64/qemu-run.sh PROGRAM [ARGUMENTS]
# The program gets this script as its argv[0], so that a program that runs itself again
# from argv[0] (GoogleTest's death tests do) comes back here without a binfmt handler; the
# program's path waits in the environment for that second call, whose first argument is
# an option rather than a program.
set -eu

if [ -n "${QUENDRIX_QEMU_PROGRAM:-}" ] && [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; then
    program="$QUENDRIX_QEMU_PROGRAM"
else
    program="$1"
    shift
fi

QUENDRIX_QEMU_PROGRAM="$program"
export QUENDRIX_QEMU_PROGRAM
exec qemu-aarch64 -0 "$0" "$program" "$@"
