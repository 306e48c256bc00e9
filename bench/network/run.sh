#!/usr/bin/env bash
# Builds the benchmark flavour (tools/build bench) and prints, as
# ratios to curl over the same proxy: http_request round trips and a 20 MiB fetch_binary, first as
# command bodies alone, then from the page of the running program (under Xvfb and WebKitWebDriver).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/build" bench >/dev/null

KORVANEL_BINARY="$root/build/bench/src/korvanel" node "$root/bench/network/page.mjs" "$root/build/bench-ca" \
  "$root/build/bench/bench/network/bench_network"
