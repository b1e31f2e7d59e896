#!/bin/sh
# Usage: tools/readme-example.sh README SCRATCH_DIR RESULT_FILE
# Runs the R code between README's readme-example markers, as a user would
# paste it into R, in SCRATCH_DIR. Expects R_LIBS to name the library the
# package is installed in. Writes "1 0" when it runs without error and
# leaves no Rplots.pdf behind (a plot with no device opened for it, which
# a user would find in the directory they started R in), "0 1" otherwise.
set -u
readme=$1
scratch=$2
result=$3
rm -rf "$scratch" && mkdir -p "$scratch"
awk '/<!-- readme-example:begin -->/ { inside = 1; next }
  /<!-- readme-example:end -->/ { inside = 0 }
  inside && !/^```/' "$readme" >"$scratch/example.R"
if [ ! -s "$scratch/example.R" ]; then
  echo "readme-check: no code between the readme-example markers in $readme"
  echo "0 1" >"$result"
  exit 1
fi
if (cd "$scratch" && R --no-save --no-restore --quiet <example.R >example.Rout 2>&1) &&
  [ ! -e "$scratch/Rplots.pdf" ]; then
  echo "readme-check: the example in $readme ran ($(wc -l <"$scratch/example.R") lines, output in $scratch/example.Rout)"
  echo "1 0" >"$result"
else
  tail -n 20 "$scratch/example.Rout"
  if [ -e "$scratch/Rplots.pdf" ]; then
    echo "readme-check: the example in $readme left Rplots.pdf in the directory it ran in"
  fi
  echo "readme-check: the example in $readme failed"
  echo "0 1" >"$result"
  exit 1
fi
