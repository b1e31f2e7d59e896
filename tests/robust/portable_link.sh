#!/bin/sh
# Usage: tests/robust/portable_link.sh TARBALL WORK_DIR RESULT_FILE
# Installs the package with a linker that rejects --version-script, as a
# linker other than GNU ld's family would (macOS's ld64), and checks that it
# installs, that configure chose the link without the script, and that the
# module still exports exactly its three routines (and the passes' library
# its init) and loads. The linker is
# a wrapper around the one R uses, set through R's SHLIB_CXX17LD in a
# Makevars.user. Writes "PASSED FAILED" to RESULT_FILE.
set -u
tarball=$1
work=$2
result=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work/lib"
work=$(cd "$work" && pwd)
log=$work/checks.log
passed=0
failed=0
check() { # name, then the command
  name=$1
  shift
  echo "== $name: $*" >> "$log"
  if "$@" >> "$log" 2>&1; then
    echo "ok $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name (see $log)"
    failed=$((failed + 1))
  fi
}

real=$(R CMD config SHLIB_CXX17LD)
wrapper=$work/ld-without-version-script
cat > "$wrapper" << EOF
#!/bin/sh
for arg; do
  case \$arg in
  *--version-script*) echo "ld: unknown option: \$arg" >&2; exit 1 ;;
  esac
done
exec $real "\$@"
EOF
chmod +x "$wrapper"
printf 'SHLIB_CXX17LD = %s\nSHLIB_CXXLD = %s\n' "$wrapper" "$wrapper" \
  > "$work/Makevars.user"

check install env R_MAKEVARS_USER="$work/Makevars.user" \
  R CMD INSTALL --no-multiarch -l "$work/lib" "$tarball"
check configure-chose-no-script grep -q 'version script... no' "$log"
check linked-by-the-wrapper grep -q "^$wrapper .*-o dorvane.so" "$log"
check exports sh "$here/../cpp/check_exports.sh" \
  "$work/lib/dorvane/libs/dorvane.so" Cdorvcalcodds Cdorvnegloglik Cpostmean
# The mixture passes' library: hidden visibility leaves its init alone.
check passes-exports sh "$here/../cpp/check_exports.sh" \
  "$work/lib/dorvane/libs/dorvane_passes.so" R_init_dorvane_passes
check loads env R_LIBS="$work/lib" Rscript -e 'library(dorvane)' \
  -e 'stopifnot(is.loaded("Cpostmean", PACKAGE = "dorvane"))'

echo "$passed $failed" > "$result"
echo "portable-link-check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
