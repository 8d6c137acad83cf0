#!/usr/bin/env bash
# Runs lintian on the package, showing every tag down to the pedantic and informational
# ones; only errors and warnings fail. Usage: lintian_test.sh PACKAGE
set -euo pipefail

package="$1"
[ -f "$package" ] || { echo "no $package"; exit 1; }

lintian --display-info --pedantic --fail-on error,warning "$package"
echo "lintian: no errors or warnings on $(basename "$package")"
