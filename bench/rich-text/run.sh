#!/usr/bin/env bash
# Prints what writing and reading one long note, unformatted and formatted, costs in node (rich-text-bench.mjs): the editor's save
# (markup and body written), opening the note (body and markup read) and the bridge's title and preview, at 20,000,
# 50,000, 200,000 and 5,000,000 characters (or the lengths given), as BENCH lines.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

echo "load: $(uptime)"
node "$root/bench/rich-text/rich-text-bench.mjs" "$@"
