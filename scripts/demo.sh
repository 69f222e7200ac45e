#!/usr/bin/env bash
# Sets up, builds and runs the main job on the bundled sample: quor extract follows the three
# result pages of examples/site/ through their Next links and writes every listing to a CSV file;
# then the same through Chromium on examples/script-site/, whose numbers and next page need
# scripts (headless when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only the program the demo runs; scripts/test.sh later builds the rest into the same build/.
bash scripts/build.sh quor quor-webengine
mkdir -p build/demo
out="$PWD/build/demo/sample.csv"
# The template's start address is relative; give the browser an absolute file:// address.
./build/cli/quor extract examples/sample.qvt --start "file://$PWD/examples/site/page1.html" -o "$out"
echo
echo "The CSV went to: $out"
echo "First lines:"
head -n 4 "$out"

script_out="$PWD/build/demo/script-site.csv"
echo
./build/cli/quor extract --browser webengine examples/script-site.qvt \
  --start "file://$PWD/examples/script-site/page1.html" -o "$script_out" 2>&1 | grep '^quor extract'
if cmp -s "$script_out" examples/script-site/expected.csv; then
  echo "The script site's CSV ($script_out) equals examples/script-site/expected.csv."
else
  echo "The script site's CSV ($script_out) differs from examples/script-site/expected.csv." >&2
  exit 1
fi
