#!/bin/sh
# Usage: [TALLY_LABEL=NAME] tools/tally.sh RESULTS_DIR STAGE...
# Adds up the "PASSED FAILED" lines the stages recorded and prints one
# closing line, headed NAME (default "check"); fails if anything failed or
# nothing ran.
set -eu
dir=$1
shift
passed=0
failed=0
for stage in "$@"; do
  read -r p f < "$dir/$stage"
  echo "  $stage: $p passed, $f failed"
  passed=$((passed + p))
  failed=$((failed + f))
done
echo "${TALLY_LABEL:-check}: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
