#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DQUOR_WERROR=ON
export LC_ALL=C.UTF-8 TZ=UTC
ctest --test-dir build --output-on-failure -j2
