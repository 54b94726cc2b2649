#!/usr/bin/env bash
# The page's figures (bench/web_session.js) with the machine's load: builds build-web/
# first (make web), installs Playwright's driver as the browser test does.
#   bash bench/run_web.sh [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
npm_cache=${ZARPEL_NPM_CACHE:-$HOME/.cache/zarpel/npm}
if ! cmp -s "$here/tests/web/package-lock.json" "$npm_cache/package-lock.json"; then
    mkdir -p "$npm_cache"
    cp "$here/tests/web/package.json" "$here/tests/web/package-lock.json" "$npm_cache/"
    (cd "$npm_cache" && npm ci --ignore-scripts --no-audit --no-fund)
fi
make -C "$here" web >/dev/null
echo "$(date -u '+%F %T') UTC, $(git -C "$here" rev-parse --short HEAD), $(nproc) cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
NODE_PATH="$npm_cache/node_modules" node "$here/bench/web_session.js" "$here/build-web" "${1:-5}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
