#!/usr/bin/env bash
# Builds the launcher and the bare comparison window, then measures cold
# start and command round trips under Xvfb (see startup_bench.js).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" --target vellumbrook-launcher startup_bare_window
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1600x1000x24"); fi
"${run[@]}" node bench/startup_bench.js "$PWD/$build/src/vellumbrook-launcher" \
  "$PWD/$build/bench/startup_bare_window" "$PWD/web/dist"
