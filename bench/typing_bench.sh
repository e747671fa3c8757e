#!/usr/bin/env bash
# Builds the launcher, the bare comparison window and the helpers, then times
# typed keys to their frame with every core busy (bench/typing_bench.js) on an
# Xvfb display of its own with a window manager (openbox).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j3 --target vellumbrook-launcher startup_bare_window window_state fake-game-server
node bench/typing_bench.js "$PWD/$build" "$PWD" "$@"
