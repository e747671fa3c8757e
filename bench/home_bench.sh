#!/usr/bin/env bash
# Builds the page and the launcher, then measures the patch notes renderer,
# the home page's frames and the window's CPU at rest (see home_bench.js).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" --target vellumbrook-launcher
(cd web && npx vite build --logLevel warn --emptyOutDir --outDir "../$build/web-bench-dist")
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1600x1000x24"); fi
"${run[@]}" node bench/home_bench.js "$PWD/$build/web-bench-dist" "$PWD/$build/src/vellumbrook-launcher"
