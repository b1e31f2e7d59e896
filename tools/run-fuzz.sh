#!/bin/sh
# Usage: tools/run-fuzz.sh FUZZ_BUILD SECONDS RESULT_FILE ROUTINE...
# Runs each routine's fuzz target for SECONDS, starting from its committed
# seed corpus (fuzz/corpus/ROUTINE, which it replays first). New inputs go to
# FUZZ_BUILD/corpus/ROUTINE, an input that breaks a check to
# FUZZ_BUILD/artifacts/. Prints the executions per routine; writes
# "PASSED FAILED" (one count per routine) to RESULT_FILE unless it is "".
set -u
build=$1
seconds=$2
result=$3
shift 3
passed=0
failed=0
mkdir -p "$build/artifacts"
for routine in "$@"; do
  corpus=$build/corpus/$routine
  log=$build/$routine.log
  mkdir -p "$corpus"
  if "$build/fuzz/${routine}_fuzz" -max_total_time="$seconds" -max_len=4096 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$routine-" \
    "$corpus" "fuzz/corpus/$routine" >"$log" 2>&1; then
    status=passed
    passed=$((passed + 1))
  else
    status=FAILED
    failed=$((failed + 1))
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  echo "fuzz $routine: $status, ${runs:-?} executions in ${time:-?} s (log $log)"
  [ "$status" = passed ] || tail -n 30 "$log"
done
[ -z "$result" ] || echo "$passed $failed" >"$result"
[ "$failed" -eq 0 ]
