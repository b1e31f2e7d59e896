#!/bin/sh
# Usage: tools/ctest-counts.sh CTEST_LOG
# Prints "PASSED FAILED" from ctest's closing summary line.
set -eu
line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
[ -n "$line" ] || { echo "no ctest summary in $1" >&2; exit 1; }
failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
echo "$((total - failed)) $failed"
