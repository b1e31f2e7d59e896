#!/bin/sh
# Usage: tools/rcheck-counts.sh 00check.log STATUS_FILE
# Prints "PASSED FAILED" for an R CMD check run: PASSED counts the checks
# that ended OK, FAILED the ERRORs and WARNINGs of the closing Status line.
# A missing log or Status line, or a non-zero exit status, counts as one
# failure at least.
set -eu
log=$1
status=$(cat "$2" 2>/dev/null || echo 1)
if [ ! -f "$log" ]; then echo "0 1"; exit 0; fi
passed=$(grep -c ' OK$' "$log" || true)
line=$(grep '^Status:' "$log" | tail -n 1)
count() { echo "$line" | sed -n -E "s/.* ([0-9]+) $1.*/\\1/p"; }
errors=$(count ERROR)
warnings=$(count WARNING)
failed=$(( ${errors:-0} + ${warnings:-0} ))
if [ -z "$line" ] || { [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; }; then
  failed=$((failed + 1))
fi
echo "$passed $failed"
