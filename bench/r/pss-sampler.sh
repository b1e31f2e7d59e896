#!/bin/sh
# Usage: pss-sampler.sh PID OUT STOP
# Until the file STOP exists, samples every 20 ms the summed proportional
# set size (Pss, from smaps_rollup) of PID and all its descendants, and
# finally writes the largest sum seen, in kB, to OUT. Pss splits pages
# shared between processes (a forked worker's copy-on-write data) among
# them, so the sum counts each page once. OUT gets two numbers: the first
# sample (the baseline, before the work starts) and the peak.
root=$1
out=$2
stop=$3
peak=0
first=
descendants() {
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
while [ ! -e "$stop" ]; do
  total=0
  for pid in "$root" $(descendants "$root"); do
    pss=$(awk '/^Pss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null)
    total=$((total + ${pss:-0}))
  done
  [ -z "$first" ] && first=$total
  [ "$total" -gt "$peak" ] && peak=$total
  sleep 0.02
done
echo "$first $peak" >"$out"
