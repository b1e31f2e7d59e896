#!/bin/bash
# Usage: run-checks.sh WINDOWS_BUILD_DIR LINUX_MODULE RESULT_FILE
#
# Checks the cross-built DLLs in WINDOWS_BUILD_DIR/{i686,x86_64}:
#  - static: export table, imports and version block (check-dll.sh), and
#    the mixture passes' DLL's exports and imports;
#  - under wine: dll_probe loads each DLL, looks the routines up by name and
#    by ordinal, calls them on its edge cases and reads the version block
#    back through the version API; its results are compared with the same
#    probe run natively against LINUX_MODULE (compare_bits: Cpostmean bit
#    for bit, the routines with exp and log within a few ulp).
# Every check prints "ok ..." or "FAIL ..."; RESULT_FILE gets "PASSED FAILED".
set -u
win=$1
linux_module=$2
result=$3
here=$(cd "$(dirname "$0")" && pwd)
cases=$(cd "$here/../cases" && pwd)
version=$(sed -n 's/^Version: *//p' "$here/../../DESCRIPTION")
archs="i686 x86_64"
max_ulp=4
log=$win/check.log
mkdir -p "$win"
: > "$log"

say() { echo "$*" | tee -a "$log"; }
# Passes lines through to the terminal and the log.
record() { tee -a "$log"; }

# Static checks.
for arch in $archs; do
  dll=$win/$arch/dorvane.dll
  if [ -f "$dll" ]; then
    sh "$here/check-dll.sh" "$arch" "$dll" "$version" \
      "$win/$arch"/CMakeFiles/dorvane.dir/src/*.obj | record
  else
    say "FAIL $arch build: no $dll"
  fi
done

# The mixture passes' DLL: R_init_dorvane_passes its only export, and no
# imports but the C runtime, KERNEL32 and R itself.
for arch in $archs; do
  dll=$win/$arch/dorvane_passes.dll
  if [ ! -f "$dll" ]; then
    say "FAIL $arch passes build: no $dll"
    continue
  fi
  dump=$(objdump -p "$dll")
  exports=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | tr '\n' ' ')
  if [ "$exports" = "R_init_dorvane_passes " ]; then
    say "ok $arch passes exports"
  else
    say "FAIL $arch passes exports: $exports"
  fi
  imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
  if [ "$imports" = "KERNEL32.dll R.dll msvcrt.dll " ]; then
    say "ok $arch passes imports"
  else
    say "FAIL $arch passes imports: $imports"
  fi
done

# The probe, natively and for each architecture, and the comparer.
cc -std=c99 -O2 -Wall -I"$cases" -o "$win/dll_probe" "$here/dll_probe.c" -ldl &&
  cc -std=c99 -O2 -Wall -o "$win/compare_bits" "$here/compare_bits.c" ||
  say "FAIL native probe build"
for arch in $archs; do
  # The i686 probe keeps doubles out of the x87 unit too, like the DLL.
  flags=""
  [ "$arch" = i686 ] &&
    flags=$(sed -n 's/^DORVANE_X86_32_FLAGS *= *//p' "$here/../../src/Makevars.flags")
  $arch-w64-mingw32-gcc -std=c99 -O2 -Wall $flags -I"$cases" \
    -o "$win/$arch/dll_probe.exe" "$here/dll_probe.c" -lversion ||
    say "FAIL $arch probe build"
done

reference=$win/linux-probe.txt
if "$win/dll_probe" "$linux_module" "$cases" > "$reference"; then
  say "ok linux probe of $linux_module"
else
  say "FAIL linux probe of $linux_module"
fi

# wine, unattended: a private prefix, no display, no debug output, and no
# Mono or Gecko installers on the first start. The prefix lives outside the
# source tree: it holds links to / and $HOME, and R CMD build walks the whole
# tree (build/ included) before it applies .Rbuildignore.
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/dorvane-wine-$(cd "$win" && pwd | cksum | cut -d' ' -f1)}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 wineboot -i < /dev/null >> "$log" 2>&1 ||
    say "FAIL wine prefix creation (wineboot -i)"
fi

# The pinned values, as src/resources/dorvane-version.rc.in explains them,
# and DESCRIPTION's version.
expected_version() {
  cat << EOF
version fixed-file 2.10.50418.0
version fixed-product 3.0.0.0
version translation 040904E4
version FileDescription=DLL for R package \`dorvane'
version FileVersion=$version
version Compiled under R Version=2.1.0 (2005-04-18)
version Project info=https://www.r-project.org
EOF
}

for arch in $archs; do
  out=$win/$arch/probe.txt
  # wine ends its lines with CRLF.
  timeout 300 wine "$win/$arch/dll_probe.exe" "$win/$arch/dorvane.dll" \
    "$cases" < /dev/null 2>> "$log" | tr -d '\r' > "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" = 0 ]; then
    say "ok $arch wine run"
  else
    say "FAIL $arch wine run (exit $status)"
  fi
  grep '^info ' "$out" | sed "s/^/  $arch /" | record
  grep '^check ' "$out" | awk -v a="$arch" '
    { s = $3 == "ok" ? "ok" : "FAIL"; $1 = ""; $3 = ""; print s, a, "probe" $0 }' |
    record
  "$win/compare_bits" "$reference" "$out" "$max_ulp" |
    sed -e "s/^ok /ok $arch linux-bits /" -e "s/^FAIL /FAIL $arch linux-bits /" \
      -e "s/^\([0-9]* passed\)/  $arch \1/" | record
  got_version=$(grep '^version ' "$out")
  while IFS= read -r want; do
    if printf '%s\n' "$got_version" | grep -qxF -- "$want"; then
      say "ok $arch version-api ${want#version }"
    else
      say "FAIL $arch version-api: no '${want#version }'"
    fi
  done < <(expected_version)
done

passed=$(grep -c '^ok ' "$log")
failed=$(grep -c '^FAIL ' "$log")
echo "$passed $failed" > "$result"
echo "windows-check: $passed passed, $failed failed (log: $log)"
[ "$failed" = 0 ]
