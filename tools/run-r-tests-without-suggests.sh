#!/bin/sh
# Usage: tools/run-r-tests-without-suggests.sh SCRATCH_DIR
# Runs the R tests against the installed dorvane as if every Suggests
# package but testthat were absent, as CRAN's noSuggests check does: each
# is replaced by a stand-in, put first on the library path, that fails to
# load, so requireNamespace() is FALSE and skip_if_not_installed() skips.
# A test that uses such a package without the skip fails. Expects R_LIBS
# to name the library dorvane is installed in.
set -eu
scratch=$1
lib=$scratch/lib
rm -rf "$scratch" && mkdir -p "$lib"
suggests=$(Rscript -e 'd <- read.dcf("DESCRIPTION", "Suggests")[1, 1]
  p <- trimws(sub("\\(.*", "", strsplit(gsub("\n", " ", d), ",")[[1]]))
  cat(setdiff(p, "testthat"))')
for pkg in $suggests; do
  src=$scratch/src/$pkg
  mkdir -p "$src/R"
  printf 'Package: %s\nVersion: 0.0-0\nTitle: Absent\nDescription: Stands in for an absent package.\nLicense: GPL-2\nAuthor: none\nMaintainer: none <none@example.invalid>\n' "$pkg" >"$src/DESCRIPTION"
  : >"$src/NAMESPACE"
  echo '.onLoad <- function(libname, pkgname) stop("stands in for an absent package")' >"$src/R/absent.R"
  R CMD INSTALL --no-test-load -l "$lib" "$src" >"$scratch/install-$pkg.log" 2>&1
done
echo "R tests without: $suggests"
R_LIBS="$lib:${R_LIBS:-}" Rscript tools/run-r-tests.R tests/testthat
