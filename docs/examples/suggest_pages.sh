#!/usr/bin/env bash
# How far quor suggest gets on real result pages: for each page in DIR, a suggested template,
# then one capture of that page with it, unchanged. Prints the page, the records suggest found,
# the rows the capture wrote and the first cell of the first three rows, for reading against
# what each page lists.
#   bash docs/examples/suggest_pages.sh DIR [QUOR]
set -euo pipefail
dir=${1:?usage: suggest_pages.sh DIR [QUOR]}
quor=${2:-build/cli/quor}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for page in "$dir"/*.html; do
  name=$(basename "$page" .html)
  if ! "$quor" suggest "$page" -o "$work/$name.qvt" 2>"$work/$name.log"; then
    printf '%-22s no template: %s\n' "$name" "$(tail -1 "$work/$name.log")"
    continue
  fi
  records=$(head -1 "$work/$name.log" | sed 's/^quor suggest: //')
  rows=0
  if "$quor" extract "$work/$name.qvt" --single -o "$work/$name.csv" 2>/dev/null; then
    rows=$(wc -l <"$work/$name.csv")
  fi
  first=$(head -3 "$work/$name.csv" 2>/dev/null | sed 's/^\xEF\xBB\xBF//; s/^"\([^"]*\)".*/\1/' |
    paste -sd '|' | cut -c1-70)
  printf '%-22s %-26s %4s rows  %s\n' "$name" "$records" "$rows" "$first"
done
