#!/usr/bin/env bash
# Builds the page, the launcher and the bare comparison window, then measures
# the patch notes renderer, the home page's frames and the window's CPU at
# rest in the real window (see home_bench.js).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j4 --target vellumbrook-launcher startup_bare_window window_state
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1600x1000x24"); fi
"${run[@]}" node bench/home_bench.js "$PWD/$build" "$PWD"
