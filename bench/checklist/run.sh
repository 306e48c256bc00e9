#!/usr/bin/env bash
# Builds the benchmark flavour and prints the longest stall of the main page with long checklists in the running
# program (checklist-bench.mjs): a checklist of 5,000, 20,000 and 100,000 items (or the counts given) made in the
# shown note, the note drawn when it is switched to, and a key typed into its last item through the save.
# Arguments: [counts=5000,20000,100000].
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" bench >/dev/null

echo "load: $(uptime)"
KORVANEL_BINARY="${KORVANEL_BINARY:-$root/build/bench/src/korvanel}" node "$root/bench/checklist/checklist-bench.mjs" "$@"
