#!/usr/bin/env bash
# Builds the launcher, the bare comparison window and the helpers, then runs
# the window benchmarks (bench/window_bench.js) on an Xvfb display of their
# own with a window manager (openbox). Arguments choose the sections:
# startup, idle, trips (default all).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j3 --target vellumbrook-launcher startup_bare_window window_state fake-game-server fake-game
node bench/window_bench.js "$PWD/$build" "$PWD" "$@"
