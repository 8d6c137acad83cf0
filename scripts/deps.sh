#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by install.sh and test.sh; quick when everything is already there.
set -euo pipefail

quendrix_packages=(
    cmake make g++ pkg-config git ccache binutils
    # patch applies the corrections of JUCE's plug-in wrappers (juce-fixes/).
    patch
    juce-modules-source
    googletest libgtest-dev
    # The editor tests' X server and the typeface the background picture is drawn with.
    xvfb xauth libx11-dev zlib1g-dev fonts-inter
    # Google Benchmark, for the programs in bench/.
    libbenchmark-dev
    # The renderer's audio files (libsndfile, and libogg to see chained Ogg files), and
    # dpkg-shlibdeps for its Debian package.
    libsndfile1-dev libogg-dev dpkg-dev
    # The renderer's tests read its outputs back with other programs.
    sox ffmpeg
    # The LV2 plug-in's host tests: lilv, the LV2 headers and schemas, lv2info and lv2ls,
    # sord_validate, the X test extension that moves its UI's knobs, and Python for
    # comparing the UI's pixels with the VST3 editor's.
    lv2-dev liblilv-dev lilv-utils sordi libxtst-dev python3
    # Ardour 7, run headless through ardour7-lua as a real host of both formats (tests/hosts).
    ardour
    # CPack's shared-library dependencies need file besides dpkg-shlibdeps; lintian checks
    # the package, and the completion's tests run under bash-completion.
    file lintian bash-completion
)

# The Windows module's cross-build, its installer and zip, and their tests under Wine
# (scripts/windows/test.sh).
quendrix_windows_packages=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    wine wine64 python3 dpkg-dev nsis zip
    # The renderer's tests under Wine write their inputs and read its outputs with sox.
    sox
)

# The AddressSanitizer tree: clang with its sanitizer and libFuzzer runtimes (scripts/test.sh).
quendrix_sanitizer_packages=(clang libclang-rt-14-dev)

# The aarch64 cross-build and its tests under qemu (scripts/aarch64/test.sh): Debian's cross
# toolchain, and the arm64 libraries the module, the renderer and the tests link, installed
# beside the machine's own once the arm64 architecture is added.
quendrix_aarch64_packages=(
    crossbuild-essential-arm64 qemu-user dpkg-dev
    libstdc++6:arm64 libgtest-dev:arm64 libfreetype-dev:arm64 libx11-dev:arm64 libxext-dev:arm64
    zlib1g-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 libflac-dev:arm64 libvorbis-dev:arm64
    libogg-dev:arm64 libsndfile1-dev:arm64
)

quendrix_install_packages()
{
    local missing=()
    for package in "${quendrix_packages[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done

    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -q
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# JUCE's sources use __DATE__ and __TIME__, and the test programs' precompiled headers are
# made just before the files that use them; without these sloppinesses ccache never hits.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,pch_defines,include_file_mtime,include_file_ctime}"
# Let clones in other folders share the cache; debug info then keeps the first folder's paths.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# QUENDRIX_JOBS caps the build's parallelism, e.g. when several trees build at once.
quendrix_jobs()
{
    echo "${QUENDRIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# A native tree first configured with another compiler than the one asked for now starts
# afresh: CMake would drop its cache itself, but then configure it again without the
# settings given on the command line (a sanitizer tree would lose its sanitizers).
quendrix_forget_other_compiler()
{
    local tree="$1" compiler="c++" argument cached
    shift
    for argument in "$@"; do
        case "$argument" in
            -DCMAKE_CXX_COMPILER=*) compiler="${argument#*=}" ;;
            -DCMAKE_TOOLCHAIN_FILE=*) return 0 ;;
        esac
    done

    [ -f "$tree/CMakeCache.txt" ] || return 0
    cached="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$tree/CMakeCache.txt")"
    if [ "$(readlink -f "$(command -v "$cached")")" != "$(readlink -f "$(command -v "$compiler")")" ]; then
        echo "$tree was configured with $cached; configuring it afresh for $compiler"
        rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
    fi
}

quendrix_configure()
{
    local tree="$1"
    shift
    quendrix_forget_other_compiler "$tree" "$@"
    cmake -S "$QUENDRIX_ROOT" -B "$tree" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
}

QUENDRIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$QUENDRIX_ROOT"
