#!/bin/sh
# Usage: tools/make-help.sh "STAGE..." MAKEFILE...
# Prints `make help`: every target whose rule line ends in "## text", the
# other .PHONY targets by makefile, then the stages of `make check` in the
# order they run (the Makefile's CHECK_STAGES), each with its makefile. All of it comes from the makefiles themselves, so a new
# target or stage shows up as it is added.
set -eu
stages=$1
shift
rules=$(awk '/^[A-Za-z0-9_.-]+:.*## / {
  target = $0; sub(/:.*/, "", target)
  text = $0; sub(/.*## /, "", text)
  printf "%s\t%s\t%s\n", target, text, FILENAME }' "$@")
echo "Targets:"
echo "$rules" | awk -F '\t' '{ printf "  %-22s %s\n", $1, $2 }'
# .PHONY lists (continuation lines joined) minus the described targets.
echo
echo "Other targets (see the comments in their makefile):"
for file in "$@"; do
  others=$(awk '{ line = line $0 } /\\$/ { sub(/\\$/, "", line); next }
    { if (line ~ /^\.PHONY:/) { sub(/^\.PHONY:/, "", line); print line } line = "" }' "$file" |
    tr ' \t' '\n\n' | grep -v '^$' | while read -r target; do
      echo "$rules" | cut -f 1 | grep -qx -- "$target" || printf ' %s' "$target"
    done)
  [ -z "$others" ] || printf "  %-22s%s\n" "$file" "$others"
done
echo
echo "Stages of make check, in order (each writes build/results/STAGE):"
for stage in $stages; do
  text=$(echo "$rules" | awk -F '\t' -v s="$stage" '$1 == s { print $2; exit }')
  file=$(grep -l -E "^$stage:" "$@" | head -n 1)
  printf "  %-22s %s [%s]\n" "$stage" "${text:-no description}" "${file:-no makefile has its rule}"
done
