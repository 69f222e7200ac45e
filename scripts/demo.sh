#!/usr/bin/env bash
# Sets up, builds and runs quor on the bundled sample template.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
./build/cli/quor check examples/directory.qvt
