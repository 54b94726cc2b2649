#!/usr/bin/env bash
# What the Windows build needs, from Debian alone: the mingw-w64 cross compiler, and SDL2,
# zlib and libpng (and GoogleTest for the tests) built for Windows from Debian's own source
# packages of the versions the desktop build uses. Each library is built once into a
# folder of ~/.cache/zarpel (ZARPEL_CACHE) named by its version, outside any clone, so
# later builds and a fresh clone reuse it.
#
#   windows-deps.sh build   the compiler and the libraries the game links
#   windows-deps.sh test    those, GoogleTest for Windows, Wine, Xvfb and zip
#
# Prints, as its last line, the library prefixes for the toolchain file
# (-DZARPEL_WINDOWS_PREFIXES), ';'-separated. Everything else goes to stderr. Status 3: the
# packages could not be installed.
set -euo pipefail
what=${1:-build}
cache=${ZARPEL_CACHE:-$HOME/.cache/zarpel}
jobs=${JOBS:-2}
mingw=x86_64-w64-mingw32
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake
exec 3>&1 1>&2

pkgs=(g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev zip)
[ "$what" = test ] && pkgs+=(wine64 xvfb xauth xdotool imagemagick unzip googletest)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null; }; then
        echo "windows-deps: apt-get could not install ${missing[*]}"
        exit 3
    fi
fi

# The source packages come from the Debian archive the machine already uses: without a
# deb-src entry, one is added beside each of its entries for Debian's archive (the security
# suite's too, which holds the versions of its updates).
add_deb_src() {
    apt-cache showsrc zlib >/dev/null 2>&1 && return 0
    local name=/etc/apt/sources.list.d/zarpel-deb-src
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$name.sources" ] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
                 sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done | $SUDO tee "$name.sources" >/dev/null
    if [ -f /etc/apt/sources.list ]; then
        awk '$1 == "deb" && /debian/ { sub(/^deb /, "deb-src "); print }' /etc/apt/sources.list |
            $SUDO tee "$name.list" >/dev/null
    fi
    for f in "$name.sources" "$name.list"; do
        [ -s "$f" ] && echo "Added $f for Debian's source packages" || $SUDO rm -f "$f"
    done
    $SUDO apt-get update -qq
    apt-cache showsrc zlib >/dev/null 2>&1 ||
        { echo "windows-deps: no Debian archive in apt's sources to take source packages from"; exit 1; }
}

# The version of a package the desktop build has installed, else the one apt would install.
version_of() {
    dpkg-query -W -f='${Version}' "$1" 2>/dev/null ||
        apt-cache policy "$1" | sed -n 's/ *Candidate: //p'
}

# cmake_build SRC_DIR PREFIX ARGS...: configure, build and install for Windows.
cmake_build() {
    local src=$1 prefix=$2
    shift 2
    cmake -S "$src" -B "$prefix.build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
    cmake --build "$prefix.build" -j "$jobs" >/dev/null
    cmake --install "$prefix.build" >/dev/null
    rm -rf "$prefix.build"
}

# A library's cache folder is complete when its stamp is there; a build that stopped half
# way is started again.
done_already() { [ -f "$1/.complete" ]; }

prefixes=()

# fetch SOURCE VERSION DIR: the unpacked source package in DIR/src.
fetch() {
    local work=$3/fetch
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get source -qq --only-source "$1=$2" >/dev/null 2>&1) || return 1
    local unpacked
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    rm -rf "$3/src" && mv "$unpacked" "$3/src" && rm -rf "$work"
}

# library NAME SOURCE_PACKAGE BINARY_PACKAGE BUILD_FUNCTION: built from the source of the
# version the desktop build has installed. When the archive no longer has that one (a
# security update came since) or the mirror lacks it, from the newest it has of the same
# upstream release; a build of that release already in the cache serves too.
library() {
    local installed prefix
    installed=$(version_of "$3")
    [ -n "$installed" ] || { echo "windows-deps: no version of $3 known to apt"; exit 1; }
    prefix=$cache/$1-mingw-${installed//:/_}
    if ! done_already "$prefix"; then
        local same base=${installed//:/_}
        same=$(find "$cache" -maxdepth 2 -path "$cache/$1-mingw-${base%-*}-*/.complete" \
            -printf '%h\n' 2>/dev/null | sort -V | tail -n 1)
        [ -n "$same" ] && prefix=$same
    fi
    if done_already "$prefix"; then
        prefixes+=("$prefix")
        return 0
    fi
    add_deb_src
    local start=$SECONDS version
    local versions=("$installed")
    mapfile -t -O 1 versions < <(apt-cache showsrc --only-source "$2" | sed -n 's/^Version: //p' |
        grep -F "${installed%-*}-" | sort -rV)
    for version in "${versions[@]}"; do
        prefix=$cache/$1-mingw-${version//:/_}
        rm -rf "$prefix" "$prefix.work" "$prefix.build"
        mkdir -p "$prefix.work"
        fetch "$2" "$version" "$prefix.work" && break
        echo "windows-deps: no source of $2 $version to be had"
        rm -rf "$prefix.work"
    done
    [ -d "$prefix.work/src" ] || { echo "windows-deps: no source package of $2 could be fetched"; exit 1; }
    echo "Building $1 $version for Windows into $prefix (once)"
    prefixes+=("$prefix")
    "$4" "$prefix.work/src" "$prefix"
    rm -rf "$prefix.work"
    touch "$prefix/.complete"
    echo "Built $1 in $((SECONDS - start)) s"
}

build_sdl2() {
    # The DLL alone: it goes into the zip beside the game, as its licence (zlib) allows.
    cmake_build "$1" "$2" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON
    cp "$1/LICENSE.txt" "$2/LICENSE-SDL2.txt"
}

build_zlib() {
    # The static library, from its sources alone (Debian's source has no Windows makefile).
    local obj=$2.obj
    mkdir -p "$obj" "$2/lib" "$2/include"
    for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
        inftrees trees uncompr zutil; do
        $mingw-gcc-posix -O2 -c "$1/$c.c" -o "$obj/$c.o"
    done
    $mingw-ar rcs "$2/lib/libz.a" "$obj"/*.o
    rm -rf "$obj"
    cp "$1/zlib.h" "$1/zconf.h" "$2/include/"
    sed -n '/Copyright (C)/,/madler@alumni/p' "$1/zlib.h" >"$2/LICENSE-zlib.txt"
}

build_png() {
    cmake_build "$1" "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZARPEL_WINDOWS_PREFIXES="${prefixes[-2]}"
    cp "$1/LICENSE" "$2/LICENSE-libpng.txt"
}

build_gtest() {
    cmake_build "$1" "$2" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

library sdl2 libsdl2 libsdl2-dev build_sdl2
library zlib zlib zlib1g-dev build_zlib
library png libpng1.6 libpng-dev build_png
if [ "$what" = test ]; then
    # Debian's GoogleTest is its source, in /usr/src/googletest; no fetching.
    version=$(version_of googletest)
    prefix=$cache/gtest-mingw-$version
    prefixes+=("$prefix")
    if ! done_already "$prefix"; then
        echo "Building GoogleTest $version for Windows into $prefix (once)"
        rm -rf "$prefix"
        build_gtest /usr/src/googletest "$prefix"
        touch "$prefix/.complete"
    fi
fi

(IFS=';' && echo "${prefixes[*]}") >&3
