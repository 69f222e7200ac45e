#!/usr/bin/env bash
# Growth with the page: `quor extract --single` (load, parse, page text, record matching, CSV) on
# one generated result page of about 100 KB, 1 MB, 10 MB and 100 MB, in the listing layout and
# with the eight-field template of bench/extract_bench.sh. Prints a Markdown table: wall clock
# (best of RUNS runs, RUNS_LARGE for the 100 MB page), MB/s, peak resident memory (/usr/bin/time)
# and its ratio to the page, and the rows written.
#
#   bash bench/growth.sh [path/to/quor]      (default build/cli/quor)
#   SIZES_KB="100 1000 10000" RUNS=5 bash bench/growth.sh
set -euo pipefail
cd "$(dirname "$0")/.."
QUOR=${1:-build/cli/quor}
RUNS=${RUNS:-3}
RUNS_LARGE=${RUNS_LARGE:-1}
SIZES_KB=${SIZES_KB:-100 1000 10000 100000}
[ -x "$QUOR" ] || { echo "growth: $QUOR not found; build first (cmake --build build --target quor)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "growth: /usr/bin/time is needed (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d /tmp/quor-growth.XXXXXX)
trap 'rm -rf "$work"' EXIT
# extract_bench.sh's own generator: one page of n listings (about 2.3 KB each) and bench.qvt.
awk '/<<.PY.$/ { n++; if (n == 1) { on = 1; next } } on && /^PY$/ { exit } on' \
  bench/extract_bench.sh > "$work/generate.py"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| page | listings | time | MB/s | peak memory | peak / page | rows |"
echo "|---|---|---|---|---|---|---|"
for kb in $SIZES_KB; do
  listings=$(( kb * 1024 / 2300 ))
  [ "$listings" -ge 1 ] || listings=1
  site="$work/site-$kb"
  mkdir "$site"
  python3 "$work/generate.py" "$site" 1 "$listings"
  bytes=$(stat -c %s "$site/page1.html")
  runs=$RUNS
  [ "$kb" -ge 100000 ] && runs=$RUNS_LARGE
  best=""
  peak=0
  for _ in $(seq "$runs"); do
    rm -f "$work/out.csv"
    if ! /usr/bin/time -f "%e %M" -o "$work/time" "$QUOR" extract "$site/bench.qvt" --single \
        --start "file://$site/page1.html" -o "$work/out.csv" 2> "$work/stderr"; then
      echo "| $(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1048576 }') | $listings |" \
        "failed: $(grep -v '^page' "$work/stderr" | head -1) | | | | |"
      continue 2
    fi
    read -r seconds kb_peak < <(tail -1 "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
    [ "$kb_peak" -gt "$peak" ] && peak=$kb_peak
  done
  rows=$(($(wc -l < "$work/out.csv")))
  awk -v b="$bytes" -v s="$best" -v kb="$peak" -v l="$listings" -v r="$rows" 'BEGIN {
    size = (b >= 1048576) ? sprintf("%.1f MB", b / 1048576) : sprintf("%d KB", b / 1024)
    mbs = (s > 0) ? sprintf("%.1f", b / 1e6 / s) : "-"
    printf "| %s | %d | %.2f s | %s | %.1f MB | %.1fx | %d |\n", size, l, s, mbs, kb / 1024, kb * 1024 / b, r }'
  rm -rf "$site"
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
