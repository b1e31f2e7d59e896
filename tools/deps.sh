#!/bin/sh
# Usage: tools/deps.sh GROUP...
# Makes sure the Debian packages listed in tools/deps/GROUP.txt (one a line)
# are installed. As root on Debian it installs what is missing with apt-get;
# otherwise it stops and names the packages to install.
set -eu

packages_for() {
  list="$(dirname "$0")/deps/$1.txt"
  [ -f "$list" ] || { echo "tools/deps.sh: no package list $list" >&2; exit 2; }
  grep -v -e '^#' -e '^[[:space:]]*$' "$list"
}

wanted=""
for group in "$@"; do
  wanted="$wanted $(packages_for "$group")"
done

missing=""
for pkg in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $pkg" ;;
  esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing:$missing"
  case "$missing" in *:i386*) dpkg --add-architecture i386 && apt-get update -qq ;; esac
  # Refresh the package lists once if they were never fetched.
  if [ -z "$(ls /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then
    apt-get update -qq
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing; }
  exit 0
fi

echo "missing Debian packages:$missing" >&2
echo "install them with: sudo apt-get install$missing" >&2
exit 1
