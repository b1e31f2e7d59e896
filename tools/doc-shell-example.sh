#!/bin/sh
# Usage: tools/doc-shell-example.sh DOCUMENT SCRATCH_DIR RESULT_FILE
# Runs the shell blocks (```sh) of DOCUMENT as written, one after the other
# in one shell as a user would paste them, in an empty SCRATCH_DIR, each
# command stopping the run when it fails. Expects R_LIBS to name the
# library the package is installed in. Writes "1 0" when they run and leave
# no Rplots.pdf behind, "0 1" otherwise.
set -u
doc=$1
scratch=$2
result=$3
rm -rf "$scratch" && mkdir -p "$scratch"
awk '/^```sh *$/ { inside = 1; next }
  inside && /^```/ { inside = 0; next }
  inside' "$doc" >"$scratch/example.sh"
name="doc-shell-example: the shell lines of $doc"
if [ ! -s "$scratch/example.sh" ]; then
  echo "$name: none found"
  echo "0 1" >"$result"
  exit 1
fi
if (cd "$scratch" && sh -eux example.sh >example.out 2>&1) && [ ! -e "$scratch/Rplots.pdf" ]; then
  echo "$name ran ($(wc -l <"$scratch/example.sh") lines, output in $scratch/example.out)"
  echo "1 0" >"$result"
else
  tail -n 20 "$scratch/example.out"
  [ -e "$scratch/Rplots.pdf" ] && echo "$name left Rplots.pdf in the directory they ran in"
  echo "$name failed"
  echo "0 1" >"$result"
  exit 1
fi
