#!/usr/bin/env bash
# The web stage of CI: builds the site (tools/web.sh --build-only), and the native program when it
# is not built yet (the render comparison plays the same score through both), installs the
# browser tests' npm packages from their lock file, runs the tests in headless Chromium, then
# measures the page's budgets (web/bench/budgets.js).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/web.sh --build-only

jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
if [ -z "${HALCYRA_CLI:-}" ]; then
  if [ ! -x build/release/halcyra ]; then
    echo "== web: the native program, for the render comparison"
    cmake -S . -B build/release -G Ninja -DHALCYRA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build/release -j "$jobs" --target halcyra_cli
  fi
  export HALCYRA_CLI=$PWD/build/release/halcyra
fi

echo "== web: browser tests"
(cd web && npm ci --no-audit --no-fund --loglevel=error)
(cd web && node --test tests/)

echo "== web: budgets"
node web/bench/budgets.js
