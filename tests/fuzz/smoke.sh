#!/usr/bin/env bash
# The fuzz smoke run: replays every seed folder with the test flavour's harnesses (sanitizers on),
# then, with afl-fuzz installed, builds the fuzz flavour and fuzzes each target for a few seconds.
# Under CI=true afl-fuzz is required. Any crash, sanitizer report or failed property fails the run.
#   smoke.sh <folder of the test flavour's fuzz_* programs> [seconds per target, default 8]
set -euo pipefail
programs="$1"
seconds="${2:-8}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
targets=(message arguments url event_stream multipart utf8 sealed)

for target in "${targets[@]}"; do
  echo "replay $target"
  "$programs/fuzz_$target" "$here/seeds/$target"
done

if ! command -v afl-fuzz >/dev/null 2>&1; then
  if [ "${CI:-}" = "true" ]; then
    echo "smoke: afl-fuzz is not installed (tools/setup installs afl++)" >&2
    exit 1
  fi
  echo "smoke: afl-fuzz is not installed; seeds replayed only"
  exit 0
fi

"$root/tools/build" fuzz
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_SKIP_CRASHES=0 AFL_FAST_CAL=1 AFL_BENCH_UNTIL_CRASH=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
status=0
for target in "${targets[@]}"; do
  echo "fuzz $target for ${seconds}s"
  out="$work/$target"
  afl-fuzz -V "$seconds" -m none -t 2000 -i "$here/seeds/$target" -o "$out" -- "$root/build/fuzz/tests/fuzz/fuzz_$target" \
    >"$work/$target.log" 2>&1 || { echo "afl-fuzz $target failed:"; tail -20 "$work/$target.log"; status=1; continue; }
  stats="$out/default/fuzzer_stats"
  execs="$(awk -F' *: *' '$1=="execs_done"{print $2}' "$stats")"
  crashes="$(awk -F' *: *' '$1=="saved_crashes"{print $2}' "$stats")"
  hangs="$(awk -F' *: *' '$1=="saved_hangs"{print $2}' "$stats")"
  echo "  $execs runs, $crashes crashes, $hangs hangs"
  if [ "${crashes:-0}" != 0 ]; then
    status=1
    for crash in "$out"/default/crashes/id:*; do
      echo "  crash input: $(od -An -c "$crash" | head -3)"
      "$programs/fuzz_$target" "$crash" 2>&1 | tail -8 || true
    done
  fi
done
exit "$status"
