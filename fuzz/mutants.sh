#!/bin/bash
# Usage: fuzz/mutants.sh WORK_DIR [SECONDS]
# Shows that the fuzz targets catch faults: builds each target against
# copies of the module with one deliberate fault each and expects the
# target to fail within SECONDS (default 30). Run from the source tree.
set -u
work=$1
seconds=${2:-30}
caught=0
missed=0
mkdir -p "$work"

# name, target, source file, sed expression that plants the fault
mutant() {
  local name=$1 routine=$2 file=$3 expr=$4 dir=$work/$1
  rm -rf "$dir" && mkdir -p "$dir/new" && cp -r src "$dir/"
  sed -i "$expr" "$dir/src/$file"
  if cmp -s "src/$file" "$dir/src/$file"; then
    echo "$name: the fault was not planted (src changed?)"
    missed=$((missed + 1))
    return
  fi
  if ! clang++ -std=c++17 -O1 -g -ffp-contract=off \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -Ifuzz -I"$dir/src" "fuzz/${routine}_fuzz.cpp" "$dir/src/negloglik.cpp" \
    "$dir/src/calcodds.cpp" "$dir/src/postmean.cpp" -o "$dir/fuzz" 2>"$dir/build.log"; then
    echo "$name: does not build (see $dir/build.log)"
    missed=$((missed + 1))
    return
  fi
  if "$dir/fuzz" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix="$dir/" "$dir/new" "fuzz/corpus/$routine" >"$dir/log" 2>&1; then
    echo "$name: MISSED"
    missed=$((missed + 1))
  else
    local why
    why=$(grep -m 1 -E '^C[a-z]+: |ERROR: AddressSanitizer|runtime error' "$dir/log" |
      sed -E 's/^==[0-9]+==//; s/ on address.*//' | cut -c 1-90)
    echo "$name: caught ($why)"
    caught=$((caught + 1))
  fi
}

mutant read-past-n negloglik negloglik.cpp 's/? count - start : kBlock;/? count - start + 1 : kBlock;/'
mutant weight-past-n postmean postmean.cpp 's/_mm_loadu_pd(weight + i)/_mm_loadu_pd(weight + i + (i > 2))/'
mutant skip-last-write calcodds calcodds.cpp 's/store_odds_block<kMayOverflow>(pending, pending_len, factor,$/store_odds_block<kMayOverflow>(pending, pending_len - 1, factor,/'
mutant write-an-input postmean postmean.cpp 's|const __m128d wt = _mm_loadu_pd(weight + i);|if (w1[i] > 100.0) const_cast<double*>(w1)[i] = w1[i] * 0.5; const __m128d wt = _mm_loadu_pd(weight + i);|'
mutant hidden-state calcodds calcodds.cpp 's|\*odds = stored;|static double last = 0.0; *odds = stored + (last - last); last = stored;|'
mutant read-the-output negloglik negloglik.cpp 's/double acc = 0.0;/double acc = *value * 0.0;/'
mutant neighbour-dependence calcodds calcodds.cpp 's|_mm_loadu_pd(y + j));|_mm_add_pd(_mm_loadu_pd(y + j), _mm_mul_pd(_mm_setzero_pd(), _mm_loadu_pd(y + j - (j > 0)))));|'
mutant no-log-domain negloglik negloglik.cpp 's/if (too_small_for_log(m))/if (false)/'
mutant no-cap calcodds calcodds.cpp 's/_mm_min_pd(cap, e)/e/; s/return q > 1400.0 ? 1400.0 : q;/return q;/'
mutant zero-weight-shortcut postmean postmean.cpp 's|_mm_mul_pd(_mm_add_pd(_mm_mul_pd(x, k11), _mm_mul_pd(y, k12)), wt)|_mm_and_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(x, k11), _mm_mul_pd(y, k12)), wt), _mm_cmpneq_pd(wt, _mm_setzero_pd()))|'
mutant clamped-p calcodds calcodds.cpp 's|const double p = \*pprior;|const double p = *pprior > 0.5 ? 0.5 : *pprior;|'
mutant lost-nan postmean postmean.cpp 's|const __m128d wt = _mm_loadu_pd(weight + i);|const __m128d wt = _mm_and_pd(_mm_loadu_pd(weight + i), _mm_cmpeq_pd(_mm_loadu_pd(weight + i), _mm_loadu_pd(weight + i)));|'

echo "mutants: $caught caught, $missed missed"
[ "$missed" -eq 0 ]
