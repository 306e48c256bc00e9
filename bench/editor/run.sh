#!/usr/bin/env bash
# Builds the test flavour (its test pages hold the benchmark's page) and prints the editor figures of
# editor-bench.mjs: with 10,000 notes in the running program, a row click to the editor painted, a keystroke to its
# paint in a note of 50,000 characters, a keystroke in the search field to the list painted (medians and p95).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" test >/dev/null

KORVANEL_BINARY="${KORVANEL_BINARY:-$root/build/test/src/korvanel}" node "$root/bench/editor/editor-bench.mjs" "$@"
