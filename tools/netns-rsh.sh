#!/bin/sh
# Usage: tools/netns-rsh.sh -l USER HOST COMMAND
# The "remote shell" of the two-host test (tools/two-hosts.sh): parallel's
# socket cluster starts each worker through it, and it runs the command in
# the network namespace that holds HOST's address. DORVANE_NETNS_HOSTS maps
# addresses to namespaces ("ADDRESS=NAMESPACE ...").
set -eu
[ "$1" = "-l" ] && shift 2
host=$1
shift
for entry in ${DORVANE_NETNS_HOSTS:?}; do
  if [ "${entry%%=*}" = "$host" ]; then
    exec ip netns exec "${entry#*=}" sh -c "$*"
  fi
done
echo "netns-rsh: no namespace for $host" >&2
exit 1
