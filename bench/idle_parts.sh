#!/usr/bin/env bash
# Builds the launcher, then prints where its window's CPU at rest goes, per
# page and per effect (bench/idle_parts.js), on an Xvfb display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j4 --target vellumbrook-launcher
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1600x1000x24"); fi
"${run[@]}" node bench/idle_parts.js "$PWD/$build/src/vellumbrook-launcher"
