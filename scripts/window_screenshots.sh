#!/usr/bin/env bash
# Writes docs/screenshots/*.png on a virtual X display: the extractor window's two pages after an
# automatic capture of the fixture site, and the authoring window after analysing the fixture
# result page. (The template editor's pictures are written by its tests, which need no display.)
# Usage: scripts/window_screenshots.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
mkdir -p "$root/docs/screenshots"
QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a -s "-screen 0 800x600x24" \
  "$build/tests/window_screenshots" "$root/docs/screenshots"
QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a -s "-screen 0 1128x800x24" \
  "$build/tests/quormask_screenshot" "$root/docs/screenshots/quormask.png"
echo "written: $root/docs/screenshots/surf-and-collect.png select-and-save.png quormask.png"
