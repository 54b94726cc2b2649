# A screen of its own for a test script that plays the game in a real window: sourced, not
# run. The script keeps its own cleanup trap and kills "$xvfb_pid" in it.
xvfb_helpers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# need_tools TOOL...: ends the test as skipped (status 77) when one of them is missing.
need_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is not installed (scripts/install-deps.sh brings it)"
            exit 77
        fi
    done
}

# start_xvfb DIR: Xvfb on whatever display number is free, its log and display number in
# DIR; exports DISPLAY and sets xvfb_pid. Fails when no number comes within 10 s.
start_xvfb() {
    local dir=$1 fd
    exec {fd}>"$dir/display"
    Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec {fd}>&-
    for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
    if [ ! -s "$dir/display" ]; then
        echo "FAILED: Xvfb gave no display number"
        cat "$dir/xvfb.log"
        return 1
    fi
    DISPLAY=":$(head -n1 "$dir/display")"
    export DISPLAY
}

# find_window [FILE...]: sets wid to the game's window once it is mapped; after
# $window_wait seconds (30 unless the script sets it) without one, fails showing FILE...
# (the game's standard error).
find_window() {
    wid=$(timeout "${window_wait:-30}" xdotool search --sync --name '^Zarpel$' | head -n1) || true
    if [ -z "$wid" ]; then
        echo "FAILED: no window appeared"
        [ $# -eq 0 ] || cat "$@"
        exit 1
    fi
}

# focus_window: gives the keyboard to "$wid", without a window manager.
focus_window() {
    timeout 10 xdotool windowfocus --sync "$wid" || xdotool windowfocus "$wid"
}

# shot FILE: a screenshot of "$wid" as PPM, tried a few times (the window may be between
# two pictures).
shot() {
    for _ in 1 2 3 4 5; do
        import -window "$wid" -depth 8 "ppm:$1" 2>/dev/null && return 0
        sleep 0.3
    done
    echo "no screenshot $1"
    return 1
}

# until_shown REF NAME MIN SECONDS: screenshots of "$wid" into NAME until one matches the
# reference picture REF to the share MIN of its pixels; fails after SECONDS.
until_shown() {
    local deadline=$((SECONDS + $4))
    while :; do
        shot "$2"
        python3 "$xvfb_helpers/../shell/e2e/analyse.py" picture "$1" "$2" "$3" && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}
