#!/bin/sh
# "Analyze Page Data Structure" on a generated 450 KB result page of 200 listings, offscreen over
# Chromium: click to filled grid. Run from the source folder after building:
# bench/authoring_analyze_bench.sh [LISTINGS] [RUNS]
set -eu
build=${BUILD:-build}
QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
  exec "$build/bench/authoring_analyze_bench" "${1:-200}" "${2:-7}"
