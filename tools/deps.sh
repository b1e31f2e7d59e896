#!/bin/sh
# Usage: tools/deps.sh GROUP...
# Makes sure the Debian packages that GROUP needs are installed. As root on
# Debian it installs what is missing with apt-get; otherwise it stops and
# names the packages to install.
set -eu

packages_for() {
  case "$1" in
    cpp) echo "g++ make cmake binutils libgtest-dev" ;;
    r) echo "r-base-core r-base-dev r-cran-testthat r-cran-mvtnorm" ;;
    *) echo "tools/deps.sh: unknown group '$1'" >&2; exit 2 ;;
  esac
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
