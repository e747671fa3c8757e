#!/usr/bin/env bash
# Builds the launcher, the bare comparison window and the benchmark's fake
# server, then measures the friends list and pushed notifications with
# thousands of entries in both windows on a display of their own (see
# lists_bench.js).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j3 --target vellumbrook-launcher startup_bare_window window_state bench_server
node bench/lists_bench.js "$PWD/$build" "$PWD"
