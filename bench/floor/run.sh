#!/usr/bin/env bash
# Builds the benchmark flavour (tools/build bench: the program, the floor and the launcher) and prints the start-up
# and idle-memory figures of start-bench.mjs: the floor of the stack and the program, measured in the same run.
#   bench/floor/run.sh [rounds=5] [notes=10000] [window-only starts=15]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" bench >/dev/null

KORVANEL_BINARY="$root/build/bench/src/korvanel" KORVANEL_FLOOR_TOOLS="$root/build/bench/bench/floor" \
  node "$root/bench/floor/start-bench.mjs" "$@"
