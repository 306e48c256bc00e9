#!/usr/bin/env bash
# Builds the benchmark flavour (tools/build bench) and prints the editor figures of editor-bench.mjs: with
# 10,000 notes in the running program, a row click to the editor painted, a keystroke to its paint in a note of
# 50,000 characters, a keystroke in the search field to the list painted (medians and 95th percentiles).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" bench >/dev/null

KORVANEL_BINARY="${KORVANEL_BINARY:-$root/build/bench/src/korvanel}" node "$root/bench/editor/editor-bench.mjs" "$@"
