#!/bin/sh
# Usage: pss-sampler.sh PID OUT STOP [LIMIT_KB]
# Until the file STOP exists (or PID is gone), samples every 20 ms the
# summed proportional set size (Pss, from smaps_rollup) of PID and all its
# descendants, then writes to OUT the first sum (the baseline, before the
# work starts), the largest sum seen, in kB, and "limit" if it stopped the
# work. Pss splits pages shared between processes (a forked worker's
# copy-on-write data) among them, so the sum counts each page once.
# With LIMIT_KB, a sum above it ends PID's descendants and then PID (the
# benchmark's own processes, by their ids), so a runaway measurement
# cannot exhaust the shared machine's memory.
root=$1
out=$2
stop=$3
limit=${4:-0}
peak=0
first=
status=
descendants() {
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
while [ ! -e "$stop" ] && [ -d /proc/"$root" ]; do
  total=0
  pids="$root $(descendants "$root")"
  for pid in $pids; do
    pss=$(awk '/^Pss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null)
    total=$((total + ${pss:-0}))
  done
  [ -z "$first" ] && first=$total
  [ "$total" -gt "$peak" ] && peak=$total
  if [ "$limit" -gt 0 ] && [ "$total" -gt "$limit" ]; then
    status=limit
    for pid in $pids; do [ "$pid" != "$root" ] && kill "$pid" 2>/dev/null; done
    kill "$root" 2>/dev/null
    break
  fi
  sleep 0.02
done
echo "$first $peak $status" >"$out"
