#!/usr/bin/env bash
# Runs one fuzz target for a given time.
#
#   scripts/fuzz.sh [--no-build] [--build-dir DIR] TARGET SECONDS [libFuzzer option...]
#
# TARGET is template_reader, page_text, record_matching or csv_writer. The target is built in
# build-asan/ (clang, ASan + UBSan, libFuzzer; see scripts/build.sh) unless --no-build is given.
# It starts from the seeds in tests/fuzz/TARGET/ and the inputs in tests/fuzz/crashes/TARGET/;
# new inputs it finds go to DIR/fuzz/TARGET/corpus (not into the repository). A crash, a leak, a
# time-out or an invariant failure stops the run with exit status 1 and leaves the input in
# DIR/fuzz/TARGET/: keep it as tests/fuzz/crashes/TARGET/<name> so every build replays it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build=1
dir="$root/build-asan"
while [[ $# -gt 0 && "$1" == --* ]]; do
  case "$1" in
    --no-build) build=0; shift ;;
    --build-dir) dir="$2"; shift 2 ;;
    *) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ $# -lt 2 ]]; then
  echo "usage: scripts/fuzz.sh [--no-build] [--build-dir DIR] TARGET SECONDS [libFuzzer option...]" >&2
  exit 2
fi
target="$1"
seconds="$2"
shift 2

seeds="$root/tests/fuzz/$target"
if [[ ! -d "$seeds" ]]; then
  echo "fuzz.sh: no fuzz target '$target' (no folder $seeds)" >&2
  exit 2
fi
if ((build)); then
  (cd "$root" && bash scripts/build.sh --asan "fuzz_$target")
fi
binary="$dir/tests/fuzz/fuzz_$target"
if [[ ! -x "$binary" ]]; then
  echo "fuzz.sh: $binary is missing; it is built by clang with libFuzzer (scripts/build.sh --asan)" >&2
  exit 2
fi

work="$dir/fuzz/$target"
mkdir -p "$work/corpus"
corpora=("$work/corpus" "$seeds")
# Inputs that once crashed the target are replayed first.
crashes="$root/tests/fuzz/crashes/$target"
if [[ -d "$crashes" ]]; then corpora+=("$crashes"); fi
# One input may take at most 10 s and 2 GB; longer or larger counts as a finding.
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$work/" "$@" \
  "${corpora[@]}"
