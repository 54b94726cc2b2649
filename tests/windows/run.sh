#!/usr/bin/env bash
# The Windows build, cross-built and run under Wine (Debian's wine64) on an Xvfb screen:
# the zip's contents; the console texts, byte for byte with Windows line ends; a session
# from the unpacked zip in a folder whose name has a space and non-ASCII letters (title, P,
# Esc, Q with the closing notice and status 0) held against the headless machine's
# pictures; Ctrl-C; mazetool.exe on the shipped levels and on such paths; the suites of the
# rules, the sound and the screens built for Windows.
#
#   run.sh SOURCE_DIR NATIVE_BUILD WINDOWS_BUILD WORK_DIR
#
# Skips (status 77) with one line when the cross compiler or Wine cannot be installed. The
# libraries built for Windows and Wine's prefix are kept in ~/.cache/zarpel.
set -euo pipefail
src=$1 native=$(realpath -m "$2") win=$(realpath -m "$3") work=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
analyse() { python3 "$src/tests/shell/e2e/analyse.py" "$@"; }
. "$src/tests/support/xvfb.sh"
rm -rf "$work"
mkdir -p "$work"

status=0
bash "$src/scripts/windows-deps.sh" test >"$work/deps.log" 2>&1 || status=$?
if [ "$status" -eq 3 ]; then
    echo "SKIPPED: the cross compiler or Wine cannot be installed here: $(tail -n1 "$work/deps.log")"
    exit 77
elif [ "$status" -ne 0 ]; then
    cat "$work/deps.log"
    echo "FAILED: the libraries for Windows were not built"
    exit 1
fi
start=$SECONDS
JOBS=${JOBS:-2} bash "$src/scripts/make-windows.sh" "$win" "$native" test >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; echo "FAILED: the Windows build"; exit 1; }
cmake --build "$native" --target shell_reference_run >/dev/null
echo "Windows build: $((SECONDS - start)) s"

failed=0
fail() { echo "FAILED: $*"; failed=1; }
check() { if "$@"; then :; else fail "$*"; fi; }

# --- The zip: these files in one folder, the programs for x86-64 Windows needing no DLL
# but SDL2's and the system's, the texts with Windows line ends.
version=$(sed -n 's/.*VERSION = "\([^"]*\)".*/\1/p' "$src/src/version.h")
name=zarpel-$version-windows-x64
zip=$win/$name.zip
unzip -Z1 "$zip" | sort >"$work/zip.txt"
printf '%s\n' LICENSE-SDL2.txt LICENSE-libpng.txt LICENSE-zlib.txt LICENSE.txt NOTICE.txt \
    README.txt SDL2.dll WORMSCRN.DAT mazetool.exe zarpel.exe | sed "s|^|$name/|" | sort \
    >"$work/zip-expected.txt"
check diff -u "$work/zip-expected.txt" "$work/zip.txt"
unzip -q "$zip" -d "$work/unzipped"
game_dir="$work/Spiele Ordner ÄÖÜ ñ"
mv "$work/unzipped/$name" "$game_dir"
check cmp "$game_dir/WORMSCRN.DAT" "$native/WORMSCRN.DAT"
python3 "$here/check_package.py" "$game_dir" "$src" || fail "the zip's files"

# --- Wine: its prefix is made once and kept.
export WINEPREFIX=${ZARPEL_WINEPREFIX:-$HOME/.cache/zarpel/wine} WINEARCH=win64 WINEDEBUG=-all
# Wine reads Unix file names in the locale's encoding: with none set (CI's bare
# environment) the UTF-8 folder names below cannot be opened (c0000135).
export LC_ALL=C.UTF-8
# No Mono or Gecko: nothing here needs them, and Wine would offer to download them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# No sound card here: SDL's own dummy driver, else Wine's ALSA driver fills stderr.
export SDL_AUDIODRIVER=dummy
# Debian's wine64 package alone has no commands on the PATH.
wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver64
export WINESERVER=$wineserver
[ -x "$wine" ] || { echo "SKIPPED: $wine is missing though wine64 is installed"; exit 77; }
xvfb_pid="" game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb "$work"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making Wine's prefix in $WINEPREFIX (once)"
    "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot"; }
fi
"$wineserver" -w  # the prefix written out, wineboot's server gone
"$wineserver" -p 60  # one server for every run below
run() { "$wine" "$@"; }
crlf() { sed 's/$/\r/' "$@"; }

# --- The console: the usage text, the bad switch, the terminal's refusal, exactly.
cd "$work"
code=0
run "$game_dir/zarpel.exe" >usage.txt 2>usage-err.txt || code=$?
check test "$code" -eq 1
crlf >usage-expected.txt <<EOF

Zarpel v$version
Please include video mode: /C, /E or /V
Usage: ZARPEL /mode

Game speed: /1, /2 or /3  (slow to fast)
Music mute: /M
EOF
check cmp usage.txt usage-expected.txt
code=0
run "$game_dir/zarpel.exe" /V /X >badswitch.txt 2>badswitch-err.txt || code=$?
check test "$code" -eq 1
printf "Command line error: type 'ZARPEL' for help.\r\n" >badswitch-expected.txt
check cmp badswitch.txt badswitch-expected.txt
code=0
run "$game_dir/zarpel.exe" /V --terminal >terminal-out.txt 2>terminal.txt || code=$?
check test "$code" -eq 1
printf 'zarpel: --terminal: this Windows build plays in a window only\r\n' >terminal-expected.txt
check cmp terminal.txt terminal-expected.txt
# --help names the folder the game is in, non-ASCII letters and all, in UTF-8.
run "$game_dir/zarpel.exe" --help >help.txt 2>&1 || fail "zarpel.exe --help"
game_dir_windows="Z:$(printf '%s' "$game_dir" | tr / '\\')"
check grep -qF "  $game_dir_windows"$'\r' help.txt
check grep -qF '\zarpel'$'\r' help.txt  # %APPDATA%\zarpel

# --- mazetool.exe: the shipped levels pass its checks, as a maze file and as text; packing
# them into a folder with a space and non-ASCII letters gives the native build's bytes.
for levels in "$game_dir/WORMSCRN.DAT" "$src/data/levels"; do
    code=0
    run "$game_dir/mazetool.exe" check "$levels" >check.txt 2>&1 || code=$?
    check test "$code" -eq 0
    check grep -q "all 11 levels pass" check.txt
done
mkdir -p "$work/Mazes ü"
run "$game_dir/mazetool.exe" pack "$src/data/levels" "$work/Mazes ü/WORMSCRN.DAT" >pack.txt 2>&1 ||
    fail "mazetool.exe pack: $(cat pack.txt)"
check cmp "$work/Mazes ü/WORMSCRN.DAT" "$native/WORMSCRN.DAT"
run "$game_dir/mazetool.exe" unpack "$work/Mazes ü/WORMSCRN.DAT" "$work/Mazes ü/levels" >unpack.txt 2>&1 ||
    fail "mazetool.exe unpack: $(cat unpack.txt)"
check diff -r --strip-trailing-cr "$src/data/levels" "$work/Mazes ü/levels" -x README.md

# --- The suites of the rules, the sound and the screens, on the headless host.
for suite in game/test_game sound/test_sound screens/test_screens; do
    code=0
    (cd "$win/tests/${suite%/*}" && run "./${suite#*/}.exe" --gtest_brief=1) >"$work/${suite#*/}.txt" 2>&1 ||
        code=$?
    if [ "$code" -ne 0 ]; then
        cat "$work/${suite#*/}.txt"
        fail "${suite#*/}.exe under Wine: status $code"
    else
        grep -h "PASSED" "$work/${suite#*/}.txt"
    fi
done

# --- A session in the window, from the unpacked zip, started in a folder of its own with
# no maze file: title, P, Esc, Q; the same pictures as the headless machine's and the
# closing notice.
"$native/tests/shell/shell_reference_run" "$native/WORMSCRN.DAT" "$work/ref" >/dev/null
mkdir -p "$work/run ö"
cd "$work/run ö"
# The speaker into a file, as SDL's disk driver writes it at the device's pace. The name is
# relative: under Wine a value with non-ASCII letters reached SDL a byte short for each.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw \
    "$wine" "$game_dir/zarpel.exe" --window=960x720 /V >stdout.txt 2>stderr.txt &
game_pid=$!
window_wait=60  # Wine starts slowly
find_window stderr*.txt
focus_window
shown_at=$SECONDS
check until_shown "$work/ref/title.ppm" title.ppm 0.99 20
while [ $((SECONDS - shown_at)) -lt 5 ]; do sleep 0.2; done
xdotool key p
check until_shown "$work/ref/game.ppm" game.ppm 0.98 10
xdotool key Escape
sleep 3.3
check until_shown "$work/ref/scores.ppm" scores.ppm 0.98 4
sleep 3
xdotool key q
for _ in $(seq 200); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game_pid" 2>/dev/null; then
    fail "the game did not end after Q"
else
    code=0
    wait "$game_pid" || code=$?
    game_pid=""
    check test "$code" -eq 0
    crlf "$work/ref/console.txt" >console-expected.txt
    check cmp stdout.txt console-expected.txt
fi
# The title tune's first notes, at their pitches and lengths to the sample.
check analyse audio audio.raw "$work/ref/speaker.txt" 10

# --- Ctrl-C (Wine hands the console's handlers SIGINT): the game ends the way closing its
# window does, with the closing notice and status 0.
"$wine" "$game_dir/zarpel.exe" --window=640x480 /C >stdout2.txt 2>stderr2.txt &
game_pid=$!
find_window stderr*.txt
focus_window
sleep 1
xdotool key p
sleep 2
kill -INT "$game_pid"
for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game_pid" 2>/dev/null; then
    fail "the game did not end on Ctrl-C"
else
    code=0
    wait "$game_pid" || code=$?
    game_pid=""
    check test "$code" -eq 0
    check cmp stdout2.txt console-expected.txt
fi

if [ "$failed" -ne 0 ]; then
    echo "--- stderr of the game:"
    cat "$work/run ö/stderr.txt" "$work/run ö/stderr2.txt" 2>/dev/null || true
    exit 1
fi
echo "Windows under Wine: every check held ($((SECONDS - start)) s)"
