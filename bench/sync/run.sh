#!/usr/bin/env bash
# Builds the benchmark flavour (tools/build bench) and prints the sync figures of sync-bench.mjs: the
# running program's first full sync of 10,000 notes and its first sync pushing 10,000 pending notes,
# from start to stored and idle, next to curl making the same requests (BENCH lines), after the same
# from the bridge in Node.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" bench >/dev/null

KORVANEL_BINARY="$root/build/bench/src/korvanel" node "$root/bench/sync/sync-bench.mjs" "$root/build/bench-ca"
