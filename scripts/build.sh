#!/usr/bin/env bash
# Configures and builds QuorPages incrementally, always with the same CMake options for a given
# build folder, so that the demo, the tests and a build by hand share one build.
#
#   scripts/build.sh [--asan] [TARGET...]
#
# Without --asan: build/, RelWithDebInfo, warnings as errors. With --asan: build-asan/, clang++
# when installed (else the default compiler), AddressSanitizer + UndefinedBehaviorSanitizer and,
# with clang, the libFuzzer targets. TARGETs limit the build to those targets (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_WERROR=ON)
if [[ "${1:-}" == "--asan" ]]; then
  shift
  dir=build-asan
  # Clang reports warnings GCC does not; the sanitizer build is for findings at run time.
  options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_WERROR=OFF -DQUOR_SANITIZE=ON
           -DQUOR_BUILD_BENCHMARKS=OFF)
  if command -v clang++ >/dev/null; then
    options+=(-DCMAKE_CXX_COMPILER=clang++ -DQUOR_FUZZ=ON)
  fi
fi

targets=()
for t in "$@"; do targets+=(--target "$t"); done

cmake -S . -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" "${targets[@]}"
