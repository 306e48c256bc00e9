#!/usr/bin/env bash
# Prints what large synced stores cost the workspace: the sidebar's markup and the editor's category choices for
# 10,000 categories and the image requests of a note with 1,000 missing images (Node), then a sidebar click with
# 10,000 categories in the running program (the benchmark flavour, built by tools/build bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
node "$root/bench/workspace/sidebar-images.mjs" | grep '^BENCH'
"$root/tools/build" bench >/dev/null
KORVANEL_BINARY="${KORVANEL_BINARY:-$root/build/bench/src/korvanel}" node "$root/bench/workspace/sidebar-engine.mjs"
