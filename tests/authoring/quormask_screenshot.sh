#!/usr/bin/env bash
# Writes docs/screenshots/quormask.png: the authoring window after analysing the fixture result
# page, on a virtual X display. Usage: tests/authoring/quormask_screenshot.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
mkdir -p "$root/docs/screenshots"
QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a -s "-screen 0 1128x800x24" \
  "$build/tests/quormask_screenshot" "$root/docs/screenshots/quormask.png"
echo "written: $root/docs/screenshots/quormask.png"
