#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds with warnings as errors and runs every
# test; then builds again with AddressSanitizer + UndefinedBehaviorSanitizer (and the fuzz
# targets, with clang) into build-asan/ and runs every test there too, each fuzz target for a
# short while included.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export LC_ALL=C.UTF-8 TZ=UTC

echo "== formatting"
bash scripts/format.sh --check

echo "== build/"
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j2

echo "== build-asan/ (ASan + UBSan)"
bash scripts/build.sh --asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j2
