#!/usr/bin/env bash
# Runs every fuzz target for a fixed time from its seed corpus, two at a
# time, and says for each how many inputs it ran and whether it found
# anything. The seeds in the tree are never changed: what a run learns goes
# to a corpus in the build tree, which the next run starts from too.
#
#   tests/fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR [SECONDS_PER_TARGET]}
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
targets=(document_reader document_writer key_report endpoint_receive)
work="$build/fuzz-runs"
mkdir -p "$work"

run_one() {
  local target=$1 program="$build/bin/$1_fuzz"
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  # A finding is written into findings/ and ends the run with a non-zero status.
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$target/findings/" \
    "$work/$target/corpus" "$here/corpus/$target" >"$work/$target/log" 2>&1
}

summary() {
  local target=$1 status=$2 log="$work/$1/log" runs coverage
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target: ${runs:-?} inputs in ${seconds} s, coverage ${coverage:-?} edges, nothing found"
  else
    echo "fuzz: $target: FOUND a fault after ${runs:-?} inputs; the input is in $work/$target/findings/, the report in $log" >&2
    grep -E 'ERROR|SUMMARY|_fuzz: ' "$log" | head -n 5 >&2 || true
  fi
}

failed=0
for ((index = 0; index < ${#targets[@]}; index += 2)); do
  pids=()
  batch=("${targets[@]:index:2}")
  for target in "${batch[@]}"; do
    run_one "$target" &
    pids+=($!)
  done
  for position in "${!batch[@]}"; do
    status=0
    wait "${pids[$position]}" || status=$?
    summary "${batch[$position]}" "$status"
    [ "$status" -eq 0 ] || failed=1
  done
done
exit $failed
