#!/usr/bin/env bash
# Builds the benchmark flavour (tools/build bench) and prints what the store costs in the running program at
# 500, 2,000, 10,000 and 20,000 notes (or the counts given): getStore, updateNote and createNote on the page's
# thread, the time until an edit is durable, and start to store ready against an empty start, beside the floor
# of JSON.stringify and a plain write and fsync of the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" bench >/dev/null

KORVANEL_BINARY="${KORVANEL_BINARY:-$root/build/bench/src/korvanel}" node "$root/bench/store-scale/run.mjs" "$@"
