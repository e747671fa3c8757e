#!/usr/bin/env bash
# Builds the launcher and the benchmark's push server, then measures the
# realtime connection in the real window under Xvfb (see realtime_bench.js).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j4 --target vellumbrook-launcher bench_server
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1600x1000x24"); fi
"${run[@]}" node bench/realtime_bench.js "$PWD/$build/src/vellumbrook-launcher" "$PWD/$build/bench/bench_server"
