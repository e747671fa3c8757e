#!/usr/bin/env bash
# Each layer of src/ includes only from the layers below it (ARCHITECTURE.md).
# Prints every include that reaches upward and fails when there is one.
set -euo pipefail
src=${1:-$(dirname "$0")/../src}

allowed() { # layer -> include prefixes it may use
  case "$1" in
    base) echo "base/" ;;
    server) echo "base/ server/" ;;
    game) echo "base/ game/" ;;
    realtime) echo "base/ server/ realtime/" ;;
    app) echo "base/ app/ build_config.hpp" ;;
    commands) echo "base/ server/ game/ realtime/ app/ commands/ build_config.hpp" ;;
    shell) echo "base/ app/ commands/ shell/ build_config.hpp" ;;
  esac
}

status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  prefixes=$(allowed "$layer")
  [ -n "$prefixes" ] || { echo "unknown layer: $layer"; status=1; continue; }
  while IFS=: read -r file line include; do
    target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$include")
    ok=0
    for p in $prefixes; do [[ "$target" == "$p"* ]] && ok=1; done
    if [ "$ok" -eq 0 ]; then
      echo "${file#"$src"/}:$line includes \"$target\", above the $layer layer"
      status=1
    fi
  done < <(grep -rn --include='*.hpp' --include='*.cpp' --include='*.in' '^#include "' "$dir" || true)
done
exit $status
