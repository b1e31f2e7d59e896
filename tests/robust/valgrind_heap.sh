#!/bin/sh
# Usage: valgrind_heap.sh VALGRIND CALL_ROUTINES MODULE
# Passes when valgrind counts the same heap allocations for 0 and for 1000
# rounds of calls into the module: the routines themselves allocate nothing.
set -eu
valgrind=$1 program=$2 module=$3
allocs() {
  "$valgrind" --error-exitcode=99 "$program" "$module" "$1" 2>&1 |
    sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p'
}
none=$(allocs 0)
many=$(allocs 1000)
echo "heap allocations: $none with no calls, $many after 3000 calls"
[ -n "$none" ] && [ "$none" = "$many" ]
