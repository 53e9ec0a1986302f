#!/usr/bin/env bash
# Runs every fuzzing harness of a fuzzing build for a set time, several at
# once, and prints a table of runs and findings per harness. A finding
# (crash, sanitizer report, hang over 2 s, memory limit) leaves its input in
# <build>/fuzz-findings/<harness>/ and a one-line command that replays it.
#   tests/fuzz/run.sh <fuzz build folder> [harness...]
# FUZZ_SECONDS: seconds per harness (default 60); FUZZ_JOBS: harnesses at
# once (default half the cores); FUZZ_RSS_MB: memory limit (default 2048).
# Exit status 1 when anything was found.
set -uo pipefail
build=$(cd "${1:?usage: run.sh <fuzz build folder> [harness...]}" && pwd)
shift
src=$(cd "$(dirname "$0")" && pwd)
seconds=${FUZZ_SECONDS:-60}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$(( cores / 2 > 0 ? cores / 2 : 1 ))}
rss=${FUZZ_RSS_MB:-2048}
bin=$build/tests/fuzz
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for t in "$bin"/fuzz_*; do
    [ -x "$t" ] && targets+=("$(basename "$t")")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no harnesses in $bin" >&2; exit 2; }
mkdir -p "$build/fuzz-logs" "$build/fuzz-corpus" "$build/fuzz-findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One llvmpipe thread per harness: the harnesses already fill the cores.
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy RV_THREADS=1 LP_NUM_THREADS=${LP_NUM_THREADS:-1}

run_one() {
  local t=$1 corpus=$build/fuzz-corpus/$1 found=$build/fuzz-findings/$1
  mkdir -p "$corpus" "$found"
  local dict=()
  [ -f "$src/dict/$t.dict" ] && dict=(-dict="$src/dict/$t.dict")
  touch "$build/fuzz-logs/$t.start"
  "$bin/$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=2 -rss_limit_mb="$rss" -max_len=65536 \
    -close_fd_mask=1 -artifact_prefix="$found/" "${dict[@]}" \
    "$corpus" "$build/fuzz-seeds/$t" > "$build/fuzz-logs/$t.log" 2>&1
  echo $? > "$build/fuzz-logs/$t.status"
}
export -f run_one
export build src seconds rss bin

echo "Fuzzing ${#targets[@]} harnesses for ${seconds} s each, $jobs at once"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

total=0
printf '\n%-16s %10s %8s %6s %6s %8s %5s %8s\n' harness runs exec/s cov crash timeout oom findings
for t in "${targets[@]}"; do
  log=$build/fuzz-logs/$t.log
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)
  runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
  eps=$(sed -E 's/.*exec\/s ([0-9]+).*/\1/' <<<"$last")
  read -r oom tmo crash < <(sed -E 's/.*oom\/timeout\/crash: ([0-9]+)\/([0-9]+)\/([0-9]+).*/\1 \2 \3/' <<<"$last")
  new=$(find "$build/fuzz-findings/$t" -type f -newer "$build/fuzz-logs/$t.start" | wc -l)
  # A harness that ended without its fork loop's report failed to start.
  if [ -z "$last" ]; then
    runs=- cov=- eps=- oom=- tmo=- crash=-
    new=$((new + 1))
    echo "FAILED $t (see $log)" >&2
  fi
  total=$((total + new))
  printf '%-16s %10s %8s %6s %6s %8s %5s %8s\n' "$t" "${runs:--}" "${eps:--}" "${cov:--}" "${crash:-0}" "${tmo:-0}" "${oom:-0}" "$new"
done
if [ "$total" -gt 0 ]; then
  echo
  echo "Findings (replay one with the command shown):"
  for t in "${targets[@]}"; do
    find "$build/fuzz-findings/$t" -type f -newer "$build/fuzz-logs/$t.start" | sort | while read -r f; do
      echo "  $bin/$t -timeout=2 -rss_limit_mb=$rss $f"
    done
  done
  exit 1
fi
echo
echo "No findings."
