#!/bin/sh
# Usage: tools/site.sh SCRATCH_DIR SITE_DIR
# Builds the pkgdown site into SITE_DIR from a scratch copy of the source
# (pkgdown writes into the tree it reads, and would compile src/ there) and
# runs the examples and the vignette against the package in R_LIBS, as
# installed from the tarball. Then copies the part of the system's MathJax
# that the pages load, so that the site needs no network.
set -eu
scratch=$1
site=$2
mathjax=/usr/share/javascript/mathjax
rm -rf "$scratch" "$site"
mkdir -p "$scratch" "$site"
site=$(cd "$site" && pwd)
scratch=$(cd "$scratch" && pwd)
# The files git knows of, committed or not, without those it ignores.
git ls-files -z --cached --others --exclude-standard | \
  xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\n" "$f"; done' sh | \
  tar -cf - -T - | tar -xf - -C "$scratch"
# pkgdown 2.0.7 starts a new paragraph in a Value section wherever a line
# of the Rd file ends with a markup (`\code{x}` at the end of a line); in
# the copy such a line is joined with the next.
for rd in "$scratch"/man/*.Rd; do
  awk '/^\\value\{$/ { value = 1; print; next }
    value && /^}$/ { value = 0 }
    value { while (/}$/ && (getline next_line) > 0) {
        if (next_line ~ /^}$|^\\item/) { print; $0 = next_line; value = next_line !~ /^}$/; break }
        $0 = $0 " " next_line } }
    { print }' "$rd" >"$rd.tmp" && mv "$rd.tmp" "$rd"
done
Rscript "$(dirname "$0")/site.R" "$scratch" "$site"
# MathJax 2 with TeX input and CommonHTML output, and what that loads.
for part in MathJax.js config/TeX-AMS_CHTML.js extensions jax/input/TeX \
  jax/output/CommonHTML jax/element fonts/HTML-CSS/TeX/woff; do
  mkdir -p "$site/mathjax/$(dirname "$part")"
  cp -RL "$mathjax/$part" "$site/mathjax/$part"
done
echo "site: built $site ($(find "$site" -name '*.html' | wc -l) pages)"
