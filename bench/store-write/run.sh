#!/usr/bin/env bash
# Builds the benchmark flavour (tools/build bench) and prints its figures twice: with the key file
# (no Secret Service on the bus) and with gnome-keyring on a private session bus.
# The scratch data folder lies inside the build folder, on disk: a tmpfs would make fsync free.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/bench
"$root/tools/build" bench >/dev/null
program=$build/bench/store-write/bench_store_write

scratch=$(mktemp -d "$build/store-write-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "filesystem of the data folder: $(stat -f -c %T "$scratch")"

echo "== no Secret Service on the session bus"
XDG_DATA_HOME="$scratch/key-file" DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" "$program"

if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
    echo "== gnome-keyring on a private session bus"
    TMPDIR="$scratch" sh "$root/tests/keyring/run-with-keyring.sh" unlocked "$program"
else
    echo "== gnome-keyring or dbus-run-session missing: Secret Service figures skipped"
fi
