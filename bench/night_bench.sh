#!/usr/bin/env bash
# Builds the page and the bare comparison window, then measures the night
# layer in the real window (bench/night_bench.js) on an Xvfb display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j4 --target vellumbrook-launcher startup_bare_window window_state
node bench/night_bench.js "$PWD/$build" "$PWD"
