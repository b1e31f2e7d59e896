#!/bin/sh
# Usage: tools/two-hosts.sh RLIB RESULT_FILE
# The package on a cluster that spans two hosts: three network namespaces
# (this process's "host" and two worker hosts) joined by a bridge in a
# fourth, with private addresses that exist only inside them, so all the
# traffic stays on this machine. Socket workers start through
# `ip netns exec` (tools/netns-rsh.sh) and run tests/hosts/two-hosts.R,
# which records "PASSED FAILED" in RESULT_FILE. Where namespaces cannot be
# made (not root, no `ip`) it says so and records "0 0". The namespaces are
# removed on exit; the run is bounded in time.
set -eu
rlib=$1
result=$2
here=$(cd "$(dirname "$0")/.." && pwd)

skip() {
  echo "hosts-check: skipped: $1"
  echo "0 0" > "$result"
  exit 0
}
command -v ip > /dev/null 2>&1 || skip "no ip command (install iproute2)"
[ "$(id -u)" = 0 ] || skip "making network namespaces needs root"

tag=dv$$
bridge=${tag}br
hosts="${tag}h0 ${tag}h1 ${tag}h2"
cleanup() {
  for ns in $hosts $bridge; do ip netns del "$ns" 2> /dev/null || true; done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add "$bridge" 2> /dev/null || skip "this machine cannot make network namespaces"
ip -n "$bridge" link add br0 type bridge
ip -n "$bridge" link set br0 up
map=""
k=1
for ns in $hosts; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "$ns" link add eth0 type veth peer name port$k netns "$bridge"
  ip -n "$ns" addr add "10.213.0.$k/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$bridge" link set "port$k" master br0
  ip -n "$bridge" link set "port$k" up
  [ $k -gt 1 ] && map="$map 10.213.0.$k=$ns"
  k=$((k + 1))
done

DORVANE_NETNS_HOSTS="$map" R_LIBS="$rlib" R_LIBS_USER= \
  timeout 300 ip netns exec "${tag}h0" Rscript "$here/tests/hosts/two-hosts.R" \
  "$here/tools/netns-rsh.sh" "$result" 10.213.0.1 10.213.0.2 10.213.0.3
