#!/bin/sh
# Runs a test program in a scratch home, on a bus chosen by MODE:
#   unlocked  a private session bus with a fresh gnome-keyring-daemon unlocked by a test password
#   bus-only  a private session bus and no keyring daemon running
#   no-bus    a session bus address that leads nowhere
# KV_KEYRING_SCRATCH names a home to use and keep (for two runs on one home: a restart); by default a
# fresh one is made and removed afterwards.
# usage: run-with-keyring.sh MODE PROGRAM [ARGS...]
set -eu
mode=$1
shift

if [ -n "${KV_KEYRING_SCRATCH:-}" ]; then
    scratch=$KV_KEYRING_SCRATCH
    mkdir -p "$scratch"
else
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/kv-keyring-XXXXXX")
    trap 'rm -rf "$scratch"' EXIT INT TERM
fi
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

case $mode in
unlocked)
    dbus-run-session -- sh -c '
        printf %s test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        # The daemon takes its bus name a moment after it returns; wait for it, at most 10 s.
        tries=0
        until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
                --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
            tries=$((tries + 1))
            [ "$tries" -lt 100 ] || { echo "gnome-keyring-daemon did not take its bus name" >&2; exit 1; }
            sleep 0.1
        done
        "$@"' sh "$@"
    ;;
bus-only)
    dbus-run-session -- "$@"
    ;;
no-bus)
    DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-such-bus" "$@"
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
