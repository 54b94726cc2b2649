#!/usr/bin/env bash
# The page in a real browser: builds build-web/ (scripts/build-web.sh), serves it on a
# loopback port and plays it in Debian's Chromium with Playwright (browser_test.js), held
# against the headless machine's pictures, speaker changes and text of the same session.
#
#   browser_test.sh SOURCE_DIR NATIVE_BUILD_DIR REFERENCE_RUN CONSOLE_REFERENCE WORK_DIR
set -euo pipefail
src=$1 native=$2 reference=$3 console_reference=$4 work=$5

for tool in emcmake node npm python3 "${ZARPEL_CHROMIUM:-chromium}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (scripts/install-deps.sh test brings it)"
        exit 77
    fi
done

# Playwright's driver, installed from our lock file into a cache outside the tree.
npm_cache=${ZARPEL_NPM_CACHE:-$HOME/.cache/zarpel/npm}
if ! cmp -s "$src/tests/web/package-lock.json" "$npm_cache/package-lock.json" ||
    [ ! -d "$npm_cache/node_modules/playwright-core" ]; then
    mkdir -p "$npm_cache"
    cp "$src/tests/web/package.json" "$src/tests/web/package-lock.json" "$npm_cache/"
    (cd "$npm_cache" && npm ci --ignore-scripts --no-audit --no-fund)
fi

rm -rf "$work"
mkdir -p "$work"
start=$SECONDS
bash "$src/scripts/build-web.sh" "$src/build-web" "$native"
echo "build-web/ built in $((SECONDS - start)) s"

"$reference" "$native/WORMSCRN.DAT" "$work/ref"
# A maze file cut short: the loader's checks refuse it with one line.
head -c 5000 "$native/WORMSCRN.DAT" >"$work/damaged.dat"
"$console_reference" "$work/damaged.dat" "$work/damaged.txt"

NODE_PATH="$npm_cache/node_modules" node "$src/tests/web/browser_test.js" "$src/build-web" \
    "$work/ref" "$work/damaged.dat" "$work/damaged.txt" "$src/tests/shell/e2e/analyse.py" "$work"
