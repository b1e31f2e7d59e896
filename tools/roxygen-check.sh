#!/bin/sh
# Usage: tools/roxygen-check.sh SCRATCH_DIR RESULT_FILE
# Regenerates man/ and NAMESPACE with roxygen2 from R/ in a scratch copy of
# the package sources and compares them with the tree's. Writes "PASSED
# FAILED" (files equal; files that differ, are missing or are extra) and
# prints the diff when they differ.
set -u
scratch=$1
result=$2
rm -rf "$scratch" && mkdir -p "$scratch"
cp -R DESCRIPTION NAMESPACE R man "$scratch"/
if ! (cd "$scratch" && LANG=C.UTF-8 LC_ALL=C.UTF-8 Rscript --vanilla \
  -e 'roxygen2::roxygenise(load_code = roxygen2::load_source)' >roxygen.log 2>&1); then
  cat "$scratch/roxygen.log"
  echo "0 1" >"$result"
  exit 1
fi
rm -f "$scratch/roxygen.log"
changed=$(diff -rq NAMESPACE "$scratch/NAMESPACE" | wc -l)
changed=$((changed + $(diff -rq man "$scratch/man" | wc -l)))
total=$( (ls man; ls "$scratch/man") | sort -u | wc -l)
total=$((total + 1))
echo "$((total - changed)) $changed" >"$result"
if [ "$changed" -gt 0 ]; then
  echo "man/ or NAMESPACE differ from what roxygen2 makes of R/; run"
  echo "  Rscript -e 'roxygen2::roxygenise(load_code = roxygen2::load_source)'"
  diff -ruN NAMESPACE "$scratch/NAMESPACE"
  diff -ruN man "$scratch/man"
  exit 1
fi
echo "roxygen-check: man/ and NAMESPACE ($total files) are as roxygen2 generates them"
