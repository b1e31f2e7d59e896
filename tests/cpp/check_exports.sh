#!/bin/sh
# Usage: check_exports.sh MODULE NAME...
# Passes when the module's dynamic symbol table defines exactly NAME...
set -eu
module=$1
shift
got=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
want=$(printf '%s\n' "$@" | sort)
if [ "$got" != "$want" ]; then
  echo "exports of $module:"
  echo "$got"
  echo "expected:"
  echo "$want"
  exit 1
fi
echo "exports of $module: $(echo $got)"
