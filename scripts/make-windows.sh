#!/usr/bin/env bash
# Cross-builds the game for 64-bit Windows into a build folder of its own: zarpel.exe,
# mazetool.exe, the maze file and zarpel-<version>-windows-x64.zip.
#
#   scripts/make-windows.sh WINDOWS_BUILD NATIVE_BUILD [test]
#
# The maze file is packed by the native build's mazetool (the same bytes on every system),
# which is built first. With "test", the suites of the rules, the sound and the screens are
# built for Windows too, with GoogleTest built for it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "$1")
native=$(realpath -m "$2")
what=${3:-build}
jobs=${JOBS:-2}

prefixes=$(bash "$here/scripts/windows-deps.sh" "$what")
cmake --build "$native" -j "$jobs" --target mazetool >/dev/null

tests=OFF
[ "$what" = test ] && tests=ON
# A release build at -O2: GCC 12 warns falsely at -O3 (-Wrestrict in std::string), and the
# warnings are errors.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DZARPEL_WINDOWS_PREFIXES="$prefixes" \
    -DZARPEL_HOST_MAZETOOL="$native/mazetool" -DZARPEL_TESTS=$tests -DZARPEL_WERROR=ON >/dev/null
targets=(zarpel mazetool mazefile windows_zip)
[ "$what" = test ] && targets+=(test_game test_sound test_screens)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
