#!/usr/bin/env bash
# Agreement of the static backend's page text with Chromium's on the real directory pages.
#
#   bash bench/css_agreement.sh [path/to/quor]             compare (default build/cli/quor)
#   bash bench/css_agreement.sh --refresh [path/to/quor]   save Chromium's texts again
#
# Each page of the shared pages folder (PAGES, default ../shared/pages beside the repository) is
# served over http from 127.0.0.1, where the pages' own external style sheets cannot load, and
# read by `quor page-text`. The reference texts in tests/fixtures/css/reference/ are what
# `quor page-text --browser webengine` (Chromium) gave for the same addresses; --refresh writes
# them again (it needs the Chromium backend built). The CSS test pages' own references are made
# by bench/css_fixture_references.sh. The comparison prints, per page, the share of
# lines the two texts have in common (longest common subsequence over the longer text's lines).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
refresh=0
if [[ "${1:-}" == --refresh ]]; then refresh=1; shift; fi
QUOR=${1:-$root/build/cli/quor}
PAGES=${PAGES:-$root/../shared/pages}
[[ -d "$PAGES" ]] || PAGES=/work/shared/pages
REFS="$root/tests/fixtures/css/reference"
[[ -x "$QUOR" ]] || { echo "css_agreement: $QUOR not found; build first" >&2; exit 2; }

work=$(mktemp -d /tmp/quor-css-agreement.XXXXXX)
port=$((20000 + RANDOM % 20000))
python3 -m http.server --bind 127.0.0.1 --directory "$PAGES" "$port" >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done

mkdir -p "$REFS"
for page in "$PAGES"/*.html; do
  name=$(basename "$page" .html)
  address="http://127.0.0.1:$port/$name.html"
  if ((refresh)); then
    "$QUOR" page-text --browser webengine "$address" >"$REFS/$name.txt"
    echo "saved $REFS/$name.txt"
  else
    "$QUOR" page-text "$address" >"$work/$name.txt" 2>"$work/$name.err" || true
  fi
done
((refresh)) && exit 0

python3 - "$REFS" "$work" <<'PY'
import difflib, os, sys
refs, got = sys.argv[1], sys.argv[2]
total = []
for name in sorted(os.listdir(refs)):
    if not name.endswith(".txt"):
        continue
    a = open(os.path.join(refs, name), encoding="utf-8", errors="replace", newline="").read().split("\r\n")
    b = open(os.path.join(got, name), encoding="utf-8", errors="replace", newline="").read().split("\r\n")
    m = difflib.SequenceMatcher(None, a, b, autojunk=False)
    same = sum(block.size for block in m.get_matching_blocks())
    share = 100.0 * same / max(len(a), len(b))
    total.append(share)
    print(f"{name[:-4]:<24} {share:6.1f}%  ({same} of {len(a)} reference lines, {len(b)} static)")
print(f"{'mean':<24} {sum(total) / len(total):6.1f}%   lowest {min(total):.1f}%")
PY
