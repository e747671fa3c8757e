#!/usr/bin/env bash
# Builds the launcher and the benchmark's fake server, then measures the
# friends list and pushed notifications with thousands of entries in the real
# window under Xvfb (see lists_bench.js).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" --target vellumbrook-launcher bench_server
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1600x1000x24"); fi
"${run[@]}" node bench/lists_bench.js "$PWD/$build/src/vellumbrook-launcher" "$PWD/$build/bench/bench_server"
