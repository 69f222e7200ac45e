#!/usr/bin/env bash
# Formats every C++ file in the repository with clang-format (.clang-format), or with --check
# only reports the files that differ and exits 1 when there are any.
#
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
if ((${#files[@]} == 0)); then exit 0; fi
if [[ "${1:-}" == "--check" ]]; then
  clang-format --dry-run -Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
