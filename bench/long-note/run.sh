#!/usr/bin/env bash
# Builds the benchmark flavour and prints the longest stall of the main page while typing into, saving and switching
# to notes of 20,000, 50,000 and 200,000 characters in the running program (BENCH lines).
# Arguments: [sizes=20000,50000,200000] [keys=20]; 5000000 measures the longest note (its page busy time, goal 1 s).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" bench >/dev/null

echo "load: $(uptime)"
KORVANEL_BINARY="${KORVANEL_BINARY:-$root/build/bench/src/korvanel}" node "$root/bench/long-note/long-note-bench.mjs" "$@"
