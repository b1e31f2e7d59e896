#!/bin/sh
# Usage: tools/site-check-faults.sh SITE_DIR SCRATCH_DIR RESULT_FILE
# The site check must see what it is there to see: plants one fault of
# each kind in a copy of the built site, runs tools/site-check.R on it and
# expects each fault among its failures. Writes "CAUGHT MISSED".
set -u
site=$1
scratch=$2
result=$3
here=$(dirname "$0")
rm -rf "$scratch" && mkdir -p "$scratch"
copy="$scratch/site"
cp -R "$site" "$copy"

# One page of each kind that the faults need.
image=$(cd "$copy" && find articles -name '*.png' | head -n 1)
math_page=reference/dorvane_fit.html
[ -n "$image" ] && [ -f "$copy/$math_page" ] && [ -f "$copy/reference/index.html" ] ||
  { echo "site-check-faults: the site lacks the pages the faults go into"; echo "0 1" >"$result"; exit 1; }

rm "$copy/$image"
sed -i 's|href="dorvane_fit.html"|href="no_such_page.html"|' "$copy/reference/index.html"
sed -i 's|</main>|<a href="#no-such-anchor">x</a></main>|' "$copy/reference/index.html"
sed -i 's|</body>|<script>no_such_function()</script></body>|' "$copy/news/index.html"
printf '<!DOCTYPE html><html><body><main></main></body></html>\n' >"$copy/reference/empty.html"
rm -r "$copy/mathjax/jax/output"
sed -i 's|</head>|<script src="no-such-script.js"></script></head>|' "$copy/authors.html"

Rscript "$here/site-check.R" "$copy" "$scratch/check" "$scratch/result" >"$scratch/check.out" 2>&1
caught=0
missed=0
expect() {
  if grep -q -- "$1" "$scratch/check.out"; then
    caught=$((caught + 1))
  else
    missed=$((missed + 1))
    echo "site-check-faults: the check missed $2"
  fi
}
expect "image .*$(basename "$image") does not load" "a missing image"
expect "no_such_page.html has no target" "a link without a target"
expect "no anchor #no-such-anchor" "an anchor the page lacks"
expect "news/index.html: does not render: script error" "a script error"
expect "reference/empty.html: does not render: empty" "an empty page"
expect "$math_page: does not render: TeX left untypeset" "math that MathJax could not typeset"
expect "no-such-script.js, which is missing" "a missing script"
echo "site-check-faults: $caught of $((caught + missed)) planted faults caught"
echo "$caught $missed" >"$result"
[ "$missed" -eq 0 ]
