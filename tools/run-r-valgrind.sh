#!/bin/sh
# Usage: tools/run-r-valgrind.sh TEST_DIR FILTER RESULT_FILE
# Runs the R test files in TEST_DIR whose names match FILTER in one R
# process under valgrind memcheck (forked workers are followed). Writes
# "PASSED FAILED"; memcheck errors anywhere count as one more failure.
# Expects R_LIBS to name the library the package is installed in.
set -u
dir=$1
filter=$2
result=$3
log=$(dirname "$result")/r-valgrind.log
rm -f "$log" "$result"
# The script is sourced from one expression rather than read with -f: forked
# workers (the fit's cores) share R's input file offset, and under valgrind
# their exit moved it, so R read part of the script a second time.
# Socket workers are fresh R processes, not under valgrind, and valgrind
# computes long double at double precision: tests that compare a socket
# worker's bits with this process's skip those comparisons.
DORVANE_UNDER_VALGRIND=1 R -d "valgrind --error-exitcode=99 --leak-check=no --log-file=$log.%p" \
  --vanilla --no-echo -e 'source("tools/run-r-valgrind.R")' \
  --args "$dir" "$filter" "$result"
status=$?
cat "$log".* > "$log" 2>/dev/null && rm -f "$log".*
errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" |
  awk '{ s += $1 } END { print s + 0 }')
echo "memcheck: $errors errors (log $log)"
read -r passed failed < "$result" 2>/dev/null || { passed=0; failed=1; }
if [ "$errors" -gt 0 ]; then
  grep -A 12 -m 5 -E '^==[0-9]+== (Invalid|Conditional|Use of|Syscall|Mismatched)' "$log"
  failed=$((failed + 1))
fi
[ "$status" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
echo "$passed $failed" > "$result"
[ "$failed" -eq 0 ]
