#!/usr/bin/env bash
# Builds the program with an authority of its own and prints the sync figures of sync-bench.mjs: a first
# full pull of 10,000 notes and a push of 10,000 pending notes, from the bridge in Node and from the
# bridge in the running program, as ratios to curl over the same proxy.
# Built with -O2 (RelWithDebInfo) and no sanitizers, like the network benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVANEL_BENCH_BUILD:-$root/build-bench-sync}
ca=$build/bench-ca

mkdir -p "$build"
node "$root/tests/service-double/main.mjs" --make-ca "$ca" >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANEL_SANITIZE=OFF -DBUILD_TESTING=OFF \
      -DKORVANEL_TEST_CA="$ca/ca.pem" >/dev/null
ninja -C "$build" korvanel >/dev/null

KORVANEL_BINARY="$build/src/korvanel" node "$root/bench/sync/sync-bench.mjs" "$ca"
