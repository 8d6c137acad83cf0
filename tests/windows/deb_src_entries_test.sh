#!/usr/bin/env bash
# Checks the deb-src entries build-deps.sh would add, derived from an apt configuration made
# up here: the release's own entries in both formats come through with their mirror, suites,
# components and key; other suites, third-party signers, disabled entries, deb-src and
# cdrom lines and repeats do not.
#   deb_src_entries_test.sh <scripts/windows/apt-sources.sh>
set -euo pipefail

source "$1"

apt="$(mktemp -d)"
trap 'rm -rf "$apt"' EXIT
mkdir "$apt/sources.list.d"
key=/usr/share/keyrings/debian-archive-keyring.gpg

cat > "$apt/sources.list" <<LIST
# A mirror in the one-line format, with options and a comment after the components.
deb [arch=amd64 signed-by=$key] http://mirror.example.test/debian bookworm main contrib # local
deb-src http://mirror.example.test/debian bookworm main
deb http://mirror.example.test/debian bookworm-backports main
deb http://proxy.example.test:3142/debian-security bookworm-security main non-free-firmware
deb [ trusted=yes ] file:/srv/debian bookworm-updates main
deb cdrom:[Debian GNU/Linux 12 _Bookworm_]/ bookworm main
deb http://mirror.example.test/debian trixie main
LIST

cat > "$apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
# A comment inside the stanza
URIs: http://one.example.test/debian
  http://two.example.test/debian
Suites: bookworm bookworm-updates bookworm-backports
Components: main
Signed-By: $key

Types: deb deb-src
URIs: http://disabled.example.test/debian
Suites: bookworm
Components: main
Enabled: no
SOURCES

cat > "$apt/sources.list.d/vendor.sources" <<SOURCES
Types: deb
URIs: https://vendor.example.test/linux/debian
Suites: bookworm
Components: stable
Signed-By: /etc/apt/keyrings/vendor.asc

Types: deb
URIs: https://embedded.example.test/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL
 -----END PGP PUBLIC KEY BLOCK-----
SOURCES

# The same entry as in sources.list, in deb822 this time, and a file apt does not read.
cat > "$apt/sources.list.d/again.sources" <<SOURCES
Types: deb
URIs: http://mirror.example.test/debian
Suites: bookworm
Components: main contrib
Signed-By: $key
SOURCES
echo "deb http://ignored.example.test/debian bookworm main" > "$apt/sources.list.d/old.list.disabled"

expected="Types: deb-src
URIs: http://mirror.example.test/debian
Suites: bookworm
Components: main contrib
Signed-By: $key

Types: deb-src
URIs: http://proxy.example.test:3142/debian-security
Suites: bookworm-security
Components: main non-free-firmware

Types: deb-src
URIs: file:/srv/debian
Suites: bookworm-updates
Components: main
Trusted: yes

Types: deb-src
URIs: http://one.example.test/debian http://two.example.test/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: $key"

status=0
check()
{
    local name="$1" want="$2" got="$3"
    if [ "$got" != "$want" ]; then
        echo "FAIL: $name"
        diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") || true
        status=1
    fi
}

check "entries of the release, both formats" "$expected" \
    "$(quendrix_deb_src_entries bookworm "$apt/sources.list" "$apt/sources.list.d")"
check "no entries for another release" "" \
    "$(quendrix_deb_src_entries bullseye "$apt/sources.list" "$apt/sources.list.d")"
check "no configuration at all" "" \
    "$(quendrix_deb_src_entries bookworm "$apt/missing.list" "$apt/missing.d")"

exit "$status"
