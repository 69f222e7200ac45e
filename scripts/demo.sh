#!/usr/bin/env bash
# Sets up, builds and runs the main job on the bundled sample: quor extract follows the three
# result pages of examples/site/ through their Next links and writes every listing to a CSV file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only the program the demo runs; scripts/test.sh later builds the rest into the same build/.
bash scripts/build.sh quor
mkdir -p build/demo
out="$PWD/build/demo/sample.csv"
# The template's start address is relative; give the browser an absolute file:// address.
./build/cli/quor extract examples/sample.qvt --start "file://$PWD/examples/site/page1.html" -o "$out"
echo
echo "The CSV went to: $out"
echo "First lines:"
head -n 4 "$out"
