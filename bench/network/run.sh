#!/usr/bin/env bash
# Builds the program and the native network benchmark with an authority of their own and prints, as
# ratios to curl over the same proxy: http_request round trips and a 20 MiB fetch_binary, first as
# command bodies alone, then from the page of the running program (under Xvfb and WebKitWebDriver).
# Built with -O2 (RelWithDebInfo): GCC 12 at -O3 stops on a false -Wrestrict warning in kv_url.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVANEL_BENCH_BUILD:-$root/build-bench-network}
ca=$build/bench-ca

mkdir -p "$build"
node "$root/tests/service-double/main.mjs" --make-ca "$ca" >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANEL_SANITIZE=OFF -DBUILD_TESTING=OFF \
      -DKORVANEL_TEST_CA="$ca/ca.pem" >/dev/null
ninja -C "$build" korvanel bench_network >/dev/null

KORVANEL_BINARY="$build/src/korvanel" node "$root/bench/network/page.mjs" "$ca" "$build/bench/network/bench_network"
