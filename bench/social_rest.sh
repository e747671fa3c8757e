#!/usr/bin/env bash
# Builds the launcher and the fake game server, then prints what the web
# process's main thread spends at rest on the account page, signed in, per
# effect taken away (bench/social_rest.js), on an Xvfb display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VB_BENCH_BUILD:-build}
cmake --build "$build" -j3 --target vellumbrook-launcher fake-game-server
node bench/social_rest.js "$PWD/$build" "$PWD" "$@"
