#!/usr/bin/env bash
# Builds the bare comparison window, then prints what WebKit's window updates
# cost by themselves (bench/update_floor.js), on an Xvfb display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j4 --target startup_bare_window
node bench/update_floor.js "$PWD/$build/bench/startup_bare_window"
