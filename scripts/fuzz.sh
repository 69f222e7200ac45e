#!/usr/bin/env bash
# Runs one fuzz target for a given time.
#
#   scripts/fuzz.sh [--no-build] [--build-dir DIR] TARGET SECONDS [libFuzzer option...]
#
# TARGET is template_reader, page_text, record_matching, csv_writer or css. The target is built in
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
# libFuzzer's running log goes to a file beside the corpus; what is printed is its end: the
# final figures of a clean run, or the finding with the input that caused it. An input of up to
# 8 KiB is printed in base64, so that a finding on a machine that is gone can be replayed.
log="$work/last-run.log"
before="$(mktemp)"
trap 'rm -f "$before"' EXIT
ls -1 "$work" >"$before"
status=0
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$work/" "$@" \
  "${corpora[@]}" >"$log" 2>&1 || status=$?
if ((status == 0)); then
  grep -E '^(Done|stat::)' "$log" || tail -n 5 "$log"
  exit 0
fi
if ((status > 128)); then
  echo "fuzz.sh: fuzz_$target was killed by signal $((status - 128)) ($(kill -l $((status - 128)) 2>/dev/null || echo '?'))"
else
  echo "fuzz.sh: fuzz_$target stopped with exit status $status"
fi
echo "--- the end of its log ($log):"
tail -n 80 "$log"
for finding in $(ls -1 "$work" | grep -vxF -f "$before" | grep -E '^(crash|leak|oom|timeout|slow-unit)-' || true); do
  size=$(stat -c %s "$work/$finding")
  echo "--- finding $work/$finding ($size bytes)"
  if ((size <= 8192)); then base64 -w 0 "$work/$finding"; echo; fi
done
exit "$status"
