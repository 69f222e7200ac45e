#!/usr/bin/env bash
# The Chromium backend's figures: medians over RUNS fresh processes of bench/webengine_bench.cpp
# (start-up to a page that answers scripts, loading a generated page of LISTINGS listings, one
# body snapshot with the engine's caps). Headless; the sandbox is off when running as root.
#
#   bash bench/webengine_bench.sh [path/to/webengine_bench]   (default build/bench/webengine_bench)
#   RUNS=9 LISTINGS=200 bash bench/webengine_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH=${1:-build/bench/webengine_bench}
RUNS=${RUNS:-7}
LISTINGS=${LISTINGS:-200}
[ -x "$BENCH" ] || { echo "webengine_bench: $BENCH not found; build first (bash scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d /tmp/quor-webengine-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

for ((i = 0; i < RUNS; i++)); do
  "$BENCH" "$LISTINGS" "$work" 2>/dev/null | tail -1
done >"$work/runs.txt"

python3 - "$work/runs.txt" "$RUNS" <<'PY'
import statistics, sys
rows = [dict(kv.split("=") for kv in line.split()) for line in open(sys.argv[1]) if "=" in line]
if not rows:
    sys.exit("webengine_bench: no run succeeded")
print(f"{len(rows)} of {sys.argv[2]} runs, {rows[0]['page_bytes']} bytes, {rows[0]['elements']} body elements; medians:")
for key in ("startup_ms", "load_ms", "snapshot_cold_ms", "snapshot_warm_ms", "page_text_ms"):
    values = sorted(float(r[key]) for r in rows)
    print(f"  {key:18} {statistics.median(values):8.1f}   (min {values[0]:.1f}, max {values[-1]:.1f})")
PY
