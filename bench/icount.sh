#!/bin/sh
# Usage: bench/icount.sh DORVANE_ICOUNT OUT.csv [N1 N2]
# Instructions per observation of every kernel, counted by callgrind inside
# the kernel's own function (and what it calls: exp, log), at two sizes; the
# difference over the difference in n removes the per-call setup.
set -eu
driver=$1
out=$2
n1=${3:-20000}
n2=${4:-60000}
command -v valgrind >/dev/null || { echo "icount.sh: valgrind is not installed" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {  # kernel symbol n -> instructions inside symbol
  valgrind --tool=callgrind --toggle-collect="$2" \
    --callgrind-out-file="$tmp/cg.out" "$driver" "$1" "$3" >/dev/null 2>&1
  sed -n 's/^totals: *//p' "$tmp/cg.out"
}

echo "kernel,instructions_per_obs" > "$out"
"$driver" --list | while read -r name symbol; do
  i1=$(count "$name" "$symbol" "$n1")
  i2=$(count "$name" "$symbol" "$n2")
  awk -v k="$name" -v a="$i1" -v b="$i2" -v n1="$n1" -v n2="$n2" \
    'BEGIN { printf "%s,%.2f\n", k, (b - a) / (n2 - n1) }' >> "$out"
done
cat "$out"
