#!/usr/bin/env bash
# Builds static 64-bit Windows libraries from Debian's own source packages with the MinGW-w64
# cross compiler, which Debian does not ship for Windows: libpng and libjpeg-turbo for the
# module's pictures (zlib comes from libz-mingw-w64-dev), and libsndfile with the codecs the
# renderer reads and writes (libogg, libvorbis, libFLAC, libopus, mpg123 and LAME). Libraries
# and headers only: no DLLs, programs, tests or documents. Installs them into one cache
# folder, which later runs reuse as long as its stamp names the same source versions and the
# same recipe (this script).
#   scripts/windows/build-deps.sh [cache folder]   (default ~/.cache/quendrix/mingw-deps)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
prefix="${1:-${QUENDRIX_MINGW_DEPS:-$HOME/.cache/quendrix/mingw-deps}}"
toolchain="$root/cmake/toolchains/x86_64-w64-mingw32.cmake"
triple=x86_64-w64-mingw32
sources=(libpng1.6 libjpeg-turbo libogg libvorbis flac opus mpg123 lame libsndfile)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

source_version()
{
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1
}

# apt-get source needs a deb-src entry. Without one, one is added for each of the machine's
# own deb entries of this Debian release, with the same mirror, suites, components and key.
if [ -z "$(source_version libpng1.6)" ]; then
    source "$root/scripts/windows/apt-sources.sh"
    eval "$(apt-config shell apt_list Dir::Etc::sourcelist/f apt_parts Dir::Etc::sourceparts/d)"
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    entries="$(quendrix_deb_src_entries "$codename" "$apt_list" "$apt_parts")"

    if [ -z "$entries" ]; then
        echo "build-deps.sh: apt has no deb entry for Debian $codename to take a deb-src entry from;" \
            "add a deb-src entry for $codename and run apt-get update" >&2
        exit 1
    fi

    list="${apt_parts%/}/quendrix-deb-src.sources"
    echo "Adding $list"
    printf '%s\n' "$entries" | $sudo tee "$list" > /dev/null

    # Entries that give apt no sources are taken out again, and apt's lists with them, so
    # that apt is left as it was.
    if ! $sudo apt-get update -q || [ -z "$(source_version libpng1.6)" ]; then
        $sudo rm -f "$list"
        $sudo apt-get update -qq || true
        echo "build-deps.sh: apt found no source packages with $list; removed it again" >&2
        exit 1
    fi
fi

# The stamp names the source packages apt-get source fetches (the newest of each, as
# security updates come) and this script's own hash, so that a change of either rebuilds.
stamp="$prefix/.versions"
wanted="recipe $(sha256sum "${BASH_SOURCE[0]}" | cut -c 1-16)"$'\n'
wanted+="$(apt-get source --print-uris -qq "${sources[@]}" 2> /dev/null | awk '$2 ~ /\.dsc$/ { print $2 }')"$'\n'

# Compared byte for byte: "$(cat)" would drop the stamp's last newline and never match.
if [ -f "$stamp" ] && printf '%s' "$wanted" | cmp -s - "$stamp"; then
    echo "Windows libraries are up to date in $prefix"
    exit 0
fi

# The stamp is written last, so that a cache left half-built is never taken for a whole one;
# a failed build removes what it made.
work="$prefix.build"
finished=false
trap '$finished || rm -rf "$work" "$prefix"' EXIT
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"

# dpkg-source unpacks as the current user; no signature check against a keyring is needed
# for a package that apt itself verified.
apt-get source -q --download-only "${sources[@]}" > /dev/null
for dsc in *.dsc; do
    dpkg-source --no-check -x "$dsc" > /dev/null
done

jobs="${QUENDRIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Only the libraries' own pkg-config files, never the build machine's. Opus takes its
# version from `git describe` where there is a repository around it, so git looks no
# further than the sources (the cache may lie inside a clone).
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""
export GIT_CEILING_DIRECTORIES="$work"

# Runs a build step with its output in a log of its chain's own, which is shown only when
# the step fails.
quiet()
{
    local log="$work/log.$BASHPID"
    if ! "$@" > "$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "build-deps.sh: failed in $PWD: $*" >&2
        return 1
    fi
}

source_dir()
{
    ls -d "$work/$1"-*/ | head -n 1
}

# build <source folder> <target or all> [CMake options...]
build()
{
    local source_dir="$1" target="$2"
    shift 2
    quiet cmake -S "$source_dir" -B "$source_dir/build-mingw" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DQUENDRIX_MINGW_DEPS="$prefix" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
    quiet cmake --build "$source_dir/build-mingw" -j "$jobs" --target "$target"
    quiet cmake --install "$source_dir/build-mingw"
}

images()
{
    # libjpeg-turbo's Windows configuration declares boolean as unsigned char, as MinGW's
    # rpcndr.h does, so the two agree whichever comes first. No SIMD: the assembler it needs
    # (nasm) is not worth a dependency for decoding a few pictures.
    local jpeg_source
    jpeg_source="$(source_dir libjpeg-turbo)"
    build "$jpeg_source" all -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
    # JUCE's JPEG loader defines JPEG_INTERNALS, for which jpeglib.h includes jpegint.h;
    # Debian's libjpeg-dev installs it too.
    cp "$jpeg_source/jpegint.h" "$prefix/include/"

    # The installed jconfig.h skips its typedef when rpcndr.h came first. JUCE includes
    # jpeglib.h inside a namespace of its own after windows.h and then names that namespace's
    # boolean, which would not exist; the type is the same either way, so always declare it.
    sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* boolean is unsigned char, as in rpcndr.h */|' "$prefix/include/jconfig.h"

    # libpng against the Windows zlib from libz-mingw-w64-dev, static only.
    build "$(source_dir libpng1.6)" all -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include
}

# The codecs. Stack protection is left off where a project turns it on by default: with
# MinGW it needs libssp, which every program linking the libraries would then need too.
xiph()
{
    build "$(source_dir libogg)" all -DINSTALL_DOCS=OFF
    build "$(source_dir libvorbis)" all
    # The library alone: FLAC's tree also builds its programs' helpers and a benchmark.
    build "$(source_dir flac)" FLAC -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF \
        -DWITH_FORTIFY_SOURCE=OFF

    # Opus 1.3.1's release leaves out a file its CMakeLists.txt includes, which only picks a
    # default build type; an empty one stands in for it.
    local opus_source
    opus_source="$(source_dir opus)"
    [ -f "$opus_source/opus_buildtype.cmake" ] || : > "$opus_source/opus_buildtype.cmake"
    build "$opus_source" all -DOPUS_BUILD_PROGRAMS=OFF -DOPUS_STACK_PROTECTOR=OFF
}

mpeg()
{
    # mpg123's CMake build is in ports/cmake; libmpg123 is what libsndfile decodes MP3 with.
    build "$(source_dir mpg123)/ports/cmake" all -DBUILD_LIBOUT123=OFF

    # LAME has autotools only: its encoder library and header, without the front end and
    # without its own decoder (libsndfile decodes with mpg123). Debian's patches to its
    # Makefile.am and configure.in (a pkg-config file, -msse on 32-bit x86) would need
    # autoreconf and change nothing that is built here; the shipped configure is used as it is.
    cd "$(source_dir lame)"
    quiet ./configure --host=$triple CC=$triple-gcc-posix --prefix="$prefix" --disable-shared \
        --enable-static --disable-frontend --disable-decoder --disable-analyzer-hooks
    quiet make -C libmp3lame -j "$jobs" install
    quiet make -C include install
}

# The three chains need nothing of each other, so they build side by side: their configure
# steps use one core each. libsndfile, which needs the codecs, comes last.
pids=()
for chain in images xiph mpeg; do
    "$chain" &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
[ "$status" -eq 0 ] || exit 1

# libsndfile finds the Xiph libraries through their CMake packages, which also say that they
# are static (FLAC__NO_DLL); its own find modules would not.
build "$(source_dir libsndfile)" all -DCMAKE_FIND_PACKAGE_PREFER_CONFIG=ON -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON \
    -DINSTALL_MANPAGES=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON

# What is left besides libraries and headers: libjpeg-turbo's programs, libpng's
# configuration scripts, documents and libtool's archive files.
rm -rf "$prefix/bin" "$prefix/share" "$prefix"/lib/*.la
printf '%s' "$wanted" > "$stamp"
finished=true
rm -rf "$work"
echo "Built the Windows libraries into $prefix"
ls "$prefix/lib"
