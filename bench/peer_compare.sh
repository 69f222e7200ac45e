#!/usr/bin/env bash
# `quor extract` against its peer (bench/peer: cheerio on htmlparser2 in Node, the same fields by
# CSS selectors) and against MyHTML parsing the same pages and nothing else, in one run on the
# generated directory of bench/extract_bench.sh (PAGES pages of LISTINGS listings, file://).
# quor, quor on one core and the peer run in turns, REPS times each; the figures are medians of
# the wall clock of the whole program (start-up included), of its CPU time (user + system:
# steadier than the wall clock on a loaded machine, but it counts both cores' work), and the
# largest peak resident memory (/usr/bin/time -v). "One core" is quor with QUOR_EXTRACT_SERIAL=1
# in its environment: each page loaded only after the rows of the one before are stored.
# The three CSV files must be the same bytes; the script fails when they are not.
#
#   bash bench/peer_compare.sh [path/to/quor] [path/to/parse_only_bench]
#   REPS=7 PAGES=50 LISTINGS=200 bash bench/peer_compare.sh
#
# Needs node and npm (Debian: apt-get install nodejs npm); the peer's packages are installed into
# bench/peer/node_modules with `npm ci` on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
QUOR=${1:-build/cli/quor}
PARSE=${2:-build/bench/parse_only_bench}
PAGES=${PAGES:-50}
LISTINGS=${LISTINGS:-200}
REPS=${REPS:-5}
for tool in "$QUOR" "$PARSE"; do
  [ -x "$tool" ] || { echo "peer_compare: $tool not found; build first (cmake --build build --target quor parse_only_bench)" >&2; exit 2; }
done
command -v node > /dev/null && command -v npm > /dev/null ||
  { echo "peer_compare: node and npm are needed (apt-get install nodejs npm)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "peer_compare: /usr/bin/time is needed (apt-get install time)" >&2; exit 2; }

if [ ! -d bench/peer/node_modules/cheerio ]; then
  (cd bench/peer && npm ci --no-audit --no-fund --loglevel=error) >&2
fi

work=$(mktemp -d /tmp/quor-peer-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The directory extract_bench.sh measures, made by its own generator.
awk '/<<.PY.$/ { n++; if (n == 1) { on = 1; next } } on && /^PY$/ { exit } on' \
  bench/extract_bench.sh > "$work/generate.py"
mkdir "$work/site"
python3 "$work/generate.py" "$work/site" "$PAGES" "$LISTINGS"
bytes=$(cat "$work"/site/page*.html | wc -c)
echo "corpus: $PAGES pages x $LISTINGS listings, $((bytes / 1024 / 1024)) MB ($((bytes / PAGES / 1024)) KB a page)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

start="file://$work/site/page1.html"
# time -v: "Elapsed (wall clock) time (h:mm:ss or m:ss): 0:00.70", "Maximum resident set size (kbytes): 34000"
measure() {
  local name=$1; shift
  /usr/bin/time -v -o "$work/time" "$@" > /dev/null 2> "$work/stderr" ||
    { echo "peer_compare: $name failed:" >&2; cat "$work/stderr" >&2; exit 1; }
  awk -v name="$name" '
    /Elapsed \(wall clock\)/ { n = split($NF, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
    /User time \(seconds\)/ { cpu += $NF }
    /System time \(seconds\)/ { cpu += $NF }
    /Maximum resident set size/ { kb = $NF }
    END { printf "%s %.3f %d %.3f\n", name, s, kb, cpu }' "$work/time" >> "$work/runs"
}
for rep in $(seq "$REPS"); do
  measure quor "$QUOR" extract "$work/site/bench.qvt" -o "$work/quor.csv" --start "$start"
  measure serial env QUOR_EXTRACT_SERIAL=1 "$QUOR" extract "$work/site/bench.qvt" \
    -o "$work/serial.csv" --start "$start"
  measure peer node bench/peer/extract.js "$start" "$work/peer.csv"
done
cmp -s "$work/quor.csv" "$work/serial.csv" ||
  { echo "peer_compare: quor's CSV differs when it loads one page after the other" >&2; exit 1; }
cmp -s "$work/quor.csv" "$work/peer.csv" ||
  { echo "peer_compare: the peer's CSV differs from quor's" >&2; diff <(tail -c +4 "$work/quor.csv") <(tail -c +4 "$work/peer.csv") | head >&2; exit 1; }
echo "rows: $(($(wc -l < "$work/quor.csv"))), the same CSV bytes from quor (both ways) and the peer"

QUOR_PAGES_DIR="$work/site" "$PARSE" --benchmark_repetitions="$REPS" \
  --benchmark_report_aggregates_only=true --benchmark_format=json > "$work/parse.json" 2> /dev/null

python3 - "$work/runs" "$work/parse.json" "$PAGES" "$bytes" <<'PY'
import json, statistics, sys
runs, parse_json, pages, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
times, peaks, cpus = {}, {}, {}
for line in open(runs):
    name, s, kb, cpu = line.split()
    times.setdefault(name, []).append(float(s))
    cpus.setdefault(name, []).append(float(cpu))
    peaks[name] = max(peaks.get(name, 0), int(kb))
def row(name, label):
    t = statistics.median(times[name])
    print(f"{label:<28} {pages / t:7.1f} pages/s  {t:6.2f} s (median of {len(times[name])}, "
          f"{min(times[name]):.2f} to {max(times[name]):.2f})  CPU {statistics.median(cpus[name]):5.2f} s"
          f"  peak {peaks[name] / 1024:6.1f} MB")
    return pages / t
q = row("quor", "quor extract")
sq = row("serial", "quor extract, one core")
p = row("peer", "peer (cheerio/htmlparser2)")
parse = next(b for b in json.load(open(parse_json))["benchmarks"]
             if b.get("aggregate_name") == "median")
pp = parse["pages_per_s"]
print(f"{'MyHTML parse only':<28} {pp:7.1f} pages/s  {size / 1e6 * pp / pages:6.1f} MB/s (median of the bench's repetitions, in process)")
print(f"quor / peer: {q / p:.2f} times the peer's pages/s (target 5); peak memory {peaks['quor'] / 1024:.1f} MB "
      f"against {peaks['peer'] / 1024:.1f} MB ({peaks['peer'] / peaks['quor']:.1f} times less; target below 40 MB)")
print(f"quor with the next page loading on the second core: {q / sq:.2f} times the pages/s of one "
      f"page after the other")
print(f"quor / parse only: {100 * q / pp:.0f}% of parsing alone (target 60%)")
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
