#!/usr/bin/env bash
# One million distinct rows plus 10% repeats appended to the result list (duplicate rejection,
# Name order kept), then the list written as a CSV file, each run on its own under
# /usr/bin/time -v: prints the benchmark line and the process's peak resident memory.
#
#   bash bench/row_store_bench.sh [path/to/row_store_bench]   (default build/bench/row_store_bench)
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH=${1:-build/bench/row_store_bench}
[ -x "$BENCH" ] || { echo "row_store_bench: $BENCH not found; build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "row_store_bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }

for filter in 'BM_AppendRows/1000000$' 'BM_WriteCsvFile/1000000$'; do
  out=$(/usr/bin/time -v "$BENCH" --benchmark_filter="$filter" 2>&1)
  echo "$out" | grep -E '^BM_'
  echo "$out" | awk -F': ' '/Maximum resident set size/ {printf "  peak resident memory of the whole run: %.0f MiB\n", $2 / 1024}'
done
