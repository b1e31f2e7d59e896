#!/bin/bash
# Usage: fuzz/mutants.sh WORK_DIR [SECONDS] [JOBS] [RESULT_FILE]
# Shows that the fuzz targets catch faults. Each fuzz/mutants/NAME.patch
# plants one fault in a copy of src/ (its first line names the fuzz target
# that must catch it); the target is built against that copy and must fail
# within SECONDS (default 30). A patch that no longer applies counts as a
# failure, so a mutant cannot silently go missing when the sources change:
# re-plant it (edit the copy, `diff -u`). JOBS mutants run at a time
# (default 6). Writes "PASSED FAILED" to RESULT_FILE if given. Run from the
# source tree.
set -u
work=$1
seconds=${2:-30}
jobs=${3:-6}
result=${4:-}

# One mutant: prints its verdict and leaves it in WORK_DIR/NAME/verdict.
if [ "$work" = --one ]; then
  patch_file=$2 work=$3 seconds=$4
  name=$(basename "$patch_file" .patch)
  dir=$work/$name
  routine=$(sed -n '1s/^Fuzz target: *//p' "$patch_file")
  verdict() {
    echo "$1" > "$dir/verdict"
    echo "$name: $1"
  }
  rm -rf "$dir" && mkdir -p "$dir/new" && cp -r src "$dir/"
  if ! patch -s -p1 -d "$dir" --no-backup-if-mismatch < "$patch_file" > "$dir/patch.log" 2>&1; then
    verdict "NOT PLANTED: the patch does not apply (see $dir/patch.log)"
    exit 0
  fi
  words() { sed -n "s/^$2 *= *//p" "$1"; }
  sources=$(words src/Makevars.sources DORVANE_SOURCES)
  # The fuzz targets' flags (fuzz/CMakeLists.txt), from src/Makevars.flags.
  flags="$(words src/Makevars.flags DORVANE_FUZZ_FLAGS) \
    $(words src/Makevars.flags DORVANE_SANITIZER_FLAGS) \
    $(words src/Makevars.flags DORVANE_FP_FLAGS)"
  # shellcheck disable=SC2086 # lists of file names and of flags
  if ! clang++ -std=c++17 -O1 $flags \
    -Ifuzz -I"$dir/src" "fuzz/${routine}_fuzz.cpp" \
    $(printf "$dir/src/%s " $sources) -o "$dir/fuzz" 2> "$dir/build.log"; then
    verdict "DOES NOT BUILD (see $dir/build.log)"
    exit 0
  fi
  if "$dir/fuzz" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix="$dir/" "$dir/new" "fuzz/corpus/$routine" > "$dir/log" 2>&1; then
    verdict "MISSED"
  else
    why=$(grep -m 1 -E '^C[a-z]+: |ERROR: AddressSanitizer|runtime error' "$dir/log" |
      sed -E 's/^==[0-9]+==//; s/ on address.*//' | cut -c 1-90)
    verdict "caught ($why)"
  fi
  exit 0
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
ls fuzz/mutants/*.patch |
  xargs -P "$jobs" -I{} bash "$0" --one {} "$work" "$seconds"
caught=0
missed=0
for patch_file in fuzz/mutants/*.patch; do
  if grep -q '^caught' "$work/$(basename "$patch_file" .patch)/verdict" 2> /dev/null; then
    caught=$((caught + 1))
  else
    missed=$((missed + 1))
  fi
done
echo "mutants: $caught caught, $missed missed"
[ -z "$result" ] || echo "$caught $missed" > "$result"
[ "$missed" -eq 0 ] && [ "$caught" -gt 0 ]
