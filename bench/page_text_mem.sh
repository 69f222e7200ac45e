#!/usr/bin/env bash
# Time and peak memory of `quor page-text` on generated result pages of about 500 KB and 10 MB
# (the same layout as page_text_bench), read from files, each also with a site's style sheet
# (NAME-css.html) so that the style pass runs. Prints MB/s (best of RUNS runs, wall
# clock of the whole program, loading included) and peak resident memory against the page size.
#
#   bash bench/page_text_mem.sh [path/to/quor]      (default build/cli/quor)
set -euo pipefail
cd "$(dirname "$0")/.."
QUOR=${1:-build/cli/quor}
RUNS=${RUNS:-3}
[ -x "$QUOR" ] || { echo "page_text_mem: $QUOR not found; build first (bash scripts/build.sh)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "page_text_mem: /usr/bin/time is needed (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d /tmp/quor-page-text-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys
out = sys.argv[1]
streets = ["Main St", "Oak Avenue", "Rue de la Paix", "K\u00f6nigstra\u00dfe", "Elm Road"]
def page(target):
    parts = ['<!DOCTYPE html><html><head><meta charset="utf-8"><title>Results</title>'
             '<style>.l{margin:0}</style><script>var x = 1;</script></head><body>'
             '<div id="header"><h1>Directory results</h1></div><div id="results">\n']
    size, i = len(parts[0]), 0
    while size < target:
        i += 1
        s = (f'<div class="listing" id="l{i}">\n  <table class="card"><tr><td class="left">'
             f'<h3 class="name"><a href="/biz/{i}?ref=list" class="bizlink">Business &amp; Sons {i}</a></h3>\n'
             f'  <span class="addr">{i} {streets[i % 5]}, Springfield, ST {10000 + i % 9000}</span><br>\n'
             f'  <span class="phone">(555) {100 + i % 900}-{1000 + i % 9000}</span></td>\n'
             f'  <td class="right"><a class="web" href="http://www.example{i}.com/">Website</a> '
             f'<a href="mailto:info@example{i}.com">E-mail</a>\n'
             f'  <p class="desc">Family run shop since {1900 + i % 120}. Open   Monday to Friday.</p>'
             f'</td></tr></table>\n</div>\n')
        parts.append(s)
        size += len(s.encode())
    parts.append('<div class="pager"><a href="?page=2" class="next">Next</a></div></div></body></html>\n')
    return ''.join(parts).encode()
# The same pages carrying a site's style sheet of about 400 rules that set what the style pass
# reads (as in page_text_bench), so that the pass runs.
sheet = ("#header h1 { text-transform: uppercase }\n.listing .desc { white-space: nowrap }\n"
         ".listing:nth-child(2n) .addr { display: block }\n"
         ".card td.right a.web { text-transform: lowercase }\n"
         ".phone { white-space: nowrap; position: relative }\n.pager .next { float: right }\n"
         "a[href^='http://www.example'] { display: inline-block }\n"
         "@media (max-width: 600px) { .card .left { display: block } }\n")
for i in range(100):
    sheet += (f".c{i} .x{i} {{ display: block }}\ndiv.w{i} > span:first-child {{ display: inline-block }}\n"
              f"ul.m{i} li:nth-child(3n+1) {{ float: left }}\n"
              f"[data-k{i}] .hide, #only{i} {{ visibility: hidden; display: none }}\n")
for name, target in (("page-500k.html", 500 * 1024), ("page-10m.html", 10 * 1024 * 1024)):
    html = page(target)
    with open(f"{out}/{name}", "wb") as f:
        f.write(html)
    styled = html.replace(b"<head>", b"<head><style>" + sheet.encode() + b"</style>", 1)
    with open(f"{out}/{name.replace('.html', '-css.html')}", "wb") as f:
        f.write(styled)
PY

for name in page-500k.html page-500k-css.html page-10m.html page-10m-css.html; do
  file="$work/$name"
  bytes=$(stat -c %s "$file")
  best=""
  peak=0
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$QUOR" page-text "$file" > "$work/out.txt"
    read -r seconds kb < "$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  awk -v n="$name" -v b="$bytes" -v s="$best" -v kb="$peak" -v t="$(stat -c %s "$work/out.txt")" 'BEGIN {
    mbs = (s > 0) ? b / 1e6 / s : 0
    printf "%-16s %6.1f MB  %6.2f s  %6.1f MB/s  peak %7.1f MB (%.1fx the page)  page text %.1f MB\n",
      n, b / 1e6, s, mbs, kb / 1024, kb * 1024 / b, t / 1e6 }'
done
