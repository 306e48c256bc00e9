#!/usr/bin/env bash
# Builds the benchmark flavour (tools/build bench) and prints the sync figures of sync-bench.mjs: a first
# full pull of 10,000 notes and a push of 10,000 pending notes, from the bridge in Node and from the
# bridge in the running program, as ratios to curl over the same proxy.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" bench >/dev/null

KORVANEL_BINARY="$root/build/bench/src/korvanel" node "$root/bench/sync/sync-bench.mjs" "$root/build/bench-ca"
