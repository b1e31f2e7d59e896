#!/bin/sh
# Usage: check-dll.sh ARCH DLL PACKAGE_VERSION OBJECT...
# Static checks of a cross-built dorvane.dll, read back with objdump -p and
# windres: export table, imports and version block; and of the objects it
# was linked from. Prints "ok NAME" or "FAIL NAME: why" per check; exits 1
# if any failed.
set -u
arch=$1
dll=$2
version=$3
shift 3
windres=$arch-w64-mingw32-windres
failed=0

pass() { echo "ok $arch $1"; }
fail() {
  echo "FAIL $arch $1: $2"
  failed=1
}

dump=$(objdump -p "$dll" 2>&1) || {
  fail objdump "$dump"
  exit 1
}

# The export table's own name for the module (the "Name" line of .edata).
name=$(printf '%s\n' "$dump" | sed -n 's/^Name[[:space:]]*[0-9a-fA-F]* //p')
if [ "$name" = dorvane ]; then pass export-name; else fail export-name "'$name'"; fi

# Ordinal, name pairs: the bracketed index in the name table is the ordinal
# less the base. Exactly the three routines, undecorated, as 1, 2, 3, and no
# nameless or forwarded entries besides.
base=$(printf '%s\n' "$dump" | sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p')
exports=$(printf '%s\n' "$dump" | awk -v base="${base:-0}" '
  /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
  on && /^[[:space:]]*$/ { on = 0 }
  on { gsub(/[][]/, " "); print $1 + base, $2 }' | tr '\n' ' ')
want="1 Cdorvcalcodds 2 Cdorvnegloglik 3 Cpostmean "
if [ "$exports" = "$want" ]; then pass exports; else fail exports "got '$exports'"; fi
addresses=$(printf '%s\n' "$dump" | awk '
  /^Export Address Table -- / { on = 1; next }
  on && /^[[:space:]]*$/ { on = 0 }
  on && /RVA/ { n++ }
  END { print n + 0 }')
if [ "$addresses" = 3 ]; then pass export-count; else fail export-count "$addresses entries"; fi

# 32-bit: the routines are cdecl, so the caller pops the arguments and each
# routine returns with a bare ret. A stdcall routine (ret $N) would leave the
# stack wrong for R; with -mrtd it would even keep its undecorated name, so
# the export table alone cannot show it.
if [ "$arch" = i686 ]; then
  for routine in Cdorvcalcodds Cdorvnegloglik Cpostmean; do
    rets=$($arch-w64-mingw32-objdump -d --disassemble="_$routine" "$@" 2>/dev/null |
      awk '/\tret/ { sub(/.*\tret[lw]?/, "ret"); print }' | sort | uniq -c | tr -s ' ' | tr '\n' ';')
    case "$rets" in
      *'$'*) fail "cdecl-$routine" "callee pops: $rets" ;;
      *ret*) pass "cdecl-$routine" ;;
      *) fail "cdecl-$routine" "no code found for _$routine" ;;
    esac
  done
fi

# Imports as "DLL function" pairs, DLL names in lower case.
imports=$(printf '%s\n' "$dump" | awk '
  /DLL Name:/ { dll = tolower($3); next }
  /^[[:space:]]*$/ { dll = "" }
  dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll, $3 }')
for fn in exp log sqrt; do
  from=$(printf '%s\n' "$imports" | awk -v f="$fn" '$2 == f { print $1 }' | tr '\n' ' ')
  if [ "$from" = "msvcrt.dll " ]; then pass "import-$fn"; else fail "import-$fn" "from '$from'"; fi
done
# pow, should it ever be called, must come from R.dll.
stray_pow=$(printf '%s\n' "$imports" | awk '$2 ~ /^_?pow/ && $1 != "r.dll"' | tr '\n' ' ')
if [ -z "$stray_pow" ]; then pass no-pow; else fail no-pow "$stray_pow"; fi
# A pow that is not declared as an import links mingw-w64's static copy and
# shows up in no import table, so the objects must not call one either.
if [ $# -eq 0 ]; then
  fail no-static-pow "no objects given"
else
  static_pow=$($arch-w64-mingw32-nm -u "$@" | awk '$NF ~ /^_?pow[fl]?$/ { print $NF }' | sort -u | tr '\n' ' ')
  if [ -z "$static_pow" ]; then pass no-static-pow; else fail no-static-pow "objects call $static_pow"; fi
fi
# The system DLLs and nothing else: no libgcc, libstdc++ or winpthread DLL
# to ship alongside, and no R.dll needed to load.
dlls=$(printf '%s\n' "$imports" | awk '{ print $1 }' | sort -u | tr '\n' ' ')
if [ "$dlls" = "kernel32.dll msvcrt.dll " ]; then pass import-dlls; else fail import-dlls "'$dlls'"; fi

# The version block, printed back as resource script text.
rc=$($windres -i "$dll" -O rc 2>&1) || {
  fail version-read "$rc"
  exit 1
}
# The pinned values: src/resources/dorvane-version.rc.in says where they
# come from; the package version is DESCRIPTION's.
has() { printf '%s\n' "$rc" | grep -qF -- "$1"; }
check_rc() {
  if has "$2"; then pass "$1"; else fail "$1" "no line $2"; fi
}
check_rc version-file 'FILEVERSION 2, 10, 50418, 0'
check_rc version-product 'PRODUCTVERSION 3, 0, 0, 0'
check_rc version-block 'BLOCK "040904E4"'
check_rc version-translation 'VALUE "Translation", 0x409, 1252'
check_rc version-description "VALUE \"FileDescription\", \"DLL for R package \`dorvane'\""
check_rc version-package "VALUE \"FileVersion\", \"$version\""
check_rc version-compiled-under 'VALUE "Compiled under R Version", "2.1.0 (2005-04-18)"'
check_rc version-project 'VALUE "Project info", "https://www.r-project.org"'
strings=$(printf '%s\n' "$rc" | grep -c '^ *VALUE "[^T]')
if [ "$strings" = 4 ]; then pass version-strings; else fail version-strings "$strings strings"; fi

exit $failed
