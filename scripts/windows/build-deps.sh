#!/usr/bin/env bash
# Builds static 64-bit Windows libpng and libjpeg-turbo from Debian's own source packages
# with the MinGW-w64 cross compiler, for the Windows module (Debian ships a Windows zlib,
# but no Windows libpng or libjpeg). Installs them into one cache folder, which later runs
# reuse as long as its stamp names the same source versions.
#   scripts/windows/build-deps.sh [cache folder]   (default ~/.cache/quendrix/mingw-deps)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
prefix="${1:-${QUENDRIX_MINGW_DEPS:-$HOME/.cache/quendrix/mingw-deps}}"
toolchain="$root/cmake/toolchains/x86_64-w64-mingw32.cmake"
sources=(libpng1.6 libjpeg-turbo)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

source_version()
{
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1
}

# apt-get source needs a deb-src entry; add one for the suites the binary entries use.
if [ -z "$(source_version libpng1.6)" ]; then
    list=/etc/apt/sources.list.d/quendrix-deb-src.sources
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    echo "Adding $list"
    $sudo tee "$list" > /dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    $sudo apt-get update -q
fi

stamp="$prefix/.versions"
wanted=""
for package in "${sources[@]}"; do
    wanted+="$package $(source_version "$package")"$'\n'
done

# Compared byte for byte: "$(cat)" would drop the stamp's last newline and never match.
if [ -f "$stamp" ] && printf '%s' "$wanted" | cmp -s - "$stamp"; then
    echo "Windows libpng and libjpeg are up to date in $prefix"
    exit 0
fi

work="$prefix.build"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
# dpkg-source unpacks as the current user; no signature check against a keyring is needed
# for a package that apt itself verified.
apt-get source -q --download-only "${sources[@]}"
for dsc in *.dsc; do
    dpkg-source --no-check -x "$dsc"
done

jobs="$(nproc 2>/dev/null || echo 2)"
build()
{
    local source_dir="$1"
    shift
    cmake -S "$source_dir" -B "$source_dir/build-mingw" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQUENDRIX_MINGW_DEPS="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" > /dev/null
    cmake --build "$source_dir/build-mingw" -j "$jobs" > /dev/null
    cmake --install "$source_dir/build-mingw" > /dev/null
}

# libjpeg-turbo's Windows configuration declares boolean as unsigned char, as MinGW's
# rpcndr.h does, so the two agree whichever comes first. No SIMD: the assembler it needs
# (nasm) is not worth a dependency for decoding a few pictures.
jpeg_source="$(ls -d libjpeg-turbo-*/ | head -n 1)"
build "$jpeg_source" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
# JUCE's JPEG loader defines JPEG_INTERNALS, for which jpeglib.h includes jpegint.h; Debian's
# libjpeg-dev installs it too.
cp "$jpeg_source/jpegint.h" "$prefix/include/"

# The installed jconfig.h skips its typedef when rpcndr.h came first. JUCE includes
# jpeglib.h inside a namespace of its own after windows.h and then names that namespace's
# boolean, which would not exist; the type is the same either way, so always declare it.
sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* boolean is unsigned char, as in rpcndr.h */|' "$prefix/include/jconfig.h"

# libpng against the Windows zlib from libz-mingw-w64-dev, static only.
build "$(ls -d libpng1.6-*/ | head -n 1)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include

printf '%s' "$wanted" > "$stamp"
rm -rf "$work"
echo "Built Windows libpng and libjpeg into $prefix"
ls "$prefix/lib"
