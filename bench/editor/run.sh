#!/usr/bin/env bash
# Builds the benchmark flavour and prints the workspace's interaction figures of editor-bench.mjs: with 10,000
# notes in the running program's store, a note switch (row click to the editor painted), a keystroke to its paint in
# a note of 50,000 characters, a keystroke in the search field to the list painted, and the quick window opened by
# its shortcut to its field focused (medians and p95, as BENCH lines). Arguments: [notes=10000] [rounds=40].
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" bench >/dev/null

echo "load: $(uptime)"
KORVANEL_BINARY="${KORVANEL_BINARY:-$root/build/bench/src/korvanel}" node "$root/bench/editor/editor-bench.mjs" "$@"
