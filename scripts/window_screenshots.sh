#!/usr/bin/env bash
# Writes docs/screenshots/*.png: the extractor window's two pages after an automatic capture of
# the fixture site, on a virtual X display. Usage: scripts/window_screenshots.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
mkdir -p "$root/docs/screenshots"
QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a -s "-screen 0 800x600x24" \
  "$build/tests/window_screenshots" "$root/docs/screenshots"
echo "written: $root/docs/screenshots/surf-and-collect.png select-and-save.png"
