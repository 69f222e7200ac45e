#!/bin/sh
# The extractor window's result list with a million rows, offscreen: fill time, scroll frames,
# peak memory. Run from the source folder after building: bench/app_result_list_bench.sh [ROWS] [FRAMES] [ROWS_PER_CAPTURE]
set -eu
build=${BUILD:-build}
QT_QPA_PLATFORM=offscreen exec "$build/bench/app_result_list_bench" "${1:-1000000}" "${2:-500}" "${3:-200}"
