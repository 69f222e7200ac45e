#!/usr/bin/env bash
# The whole `quor extract --browser webengine` on the bundled samples, through file:// addresses:
# examples/site (three pages, no scripts) and examples/script-site (two pages whose numbers and
# next page need scripts). Each run is a fresh process, Chromium's start-up included; prints the
# median and the range of RUNS runs, wall clock, and the same for the static browser beside it.
#
#   bash bench/extract_webengine.sh [path/to/quor]      (default build/cli/quor)
#   RUNS=9 bash bench/extract_webengine.sh
set -euo pipefail
cd "$(dirname "$0")/.."
QUOR=${1:-build/cli/quor}
RUNS=${RUNS:-7}
[ -x "$QUOR" ] || { echo "extract_webengine: $QUOR not found; build first" >&2; exit 2; }
[ -x "$(dirname "$QUOR")/quor-webengine" ] || {
  echo "extract_webengine: quor-webengine is not beside $QUOR; build it first" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi

work=$(mktemp -d /tmp/quor-extract-webengine.XXXXXX)
trap 'rm -rf "$work"' EXIT

# sample label template start browser
measure() {
  local label=$1 tmpl=$2 start=$3 browser=$4 times=()
  for ((i = 0; i < RUNS; i++)); do
    rm -f "$work/out.csv"
    local t0 t1
    t0=$(date +%s%N)
    "$QUOR" extract --browser "$browser" "$tmpl" --start "$start" -o "$work/out.csv" 2>"$work/err"
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000000)))
  done
  local rows pages
  rows=$(($(wc -l <"$work/out.csv")))
  pages=$(grep -o 'from [0-9]* page' "$work/err" | grep -o '[0-9]*' || echo "?")
  local sorted
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  printf '%-12s %-9s %2s pages %2s rows  median %5d ms  (min %d, max %d, %d runs)\n' \
    "$label" "$browser" "$pages" "$rows" "${sorted[$((RUNS / 2))]}" "${sorted[0]}" \
    "${sorted[$((RUNS - 1))]}" "$RUNS"
}

for browser in webengine static; do
  measure site examples/sample.qvt "file://$PWD/examples/site/page1.html" "$browser"
  measure script-site examples/script-site.qvt "file://$PWD/examples/script-site/page1.html" \
    "$browser"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
