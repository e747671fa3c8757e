#!/usr/bin/env bash
# Builds the launcher, the benchmark's fake server and the native reader's
# benchmark, then measures a long notification list: the reader alone (see
# notifications_bench.cpp), then the launcher's window on a display of its
# own (see notifications_bench.js). Arguments: [COUNT [BYTES]] for the
# window's part (default 4000 8192).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j3 --target vellumbrook-launcher bench_server window_state notifications_bench
"$build/bench/notifications_bench"
node bench/notifications_bench.js "$PWD/$build" "$PWD" "$@"
