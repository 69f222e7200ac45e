#!/usr/bin/env bash
# Throughput of `quor extract` on a generated directory: PAGES result pages of LISTINGS listings
# each (about 450 KB a page), chained by Next links, read through file:// addresses. Prints pages
# per second (best of RUNS runs, wall clock of the whole program) and peak resident memory.
#
#   bash bench/extract_bench.sh [path/to/quor]      (default build/cli/quor)
#   PAGES=50 LISTINGS=200 RUNS=3 bash bench/extract_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
QUOR=${1:-build/cli/quor}
PAGES=${PAGES:-50}
LISTINGS=${LISTINGS:-200}
RUNS=${RUNS:-3}
[ -x "$QUOR" ] || { echo "extract_bench: $QUOR not found; build first (bash scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d /tmp/quor-extract-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$PAGES" "$LISTINGS" <<'PY'
import os, random, sys
out, pages, listings = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
words = ("reliable licensed insured family owned emergency service repair install drain water "
         "heater leak pipe sewer gas line inspection remodel kitchen bath commercial residential "
         "same day free estimate senior discount since").split()
streets = ["Main St", "Elm Rd", "Congress Ave", "Lamar Blvd", "Oak Hill Dr", "Pecan St"]
cities = [("Austin", "TX", "787"), ("Round Rock", "TX", "786"), ("Dallas", "TX", "752")]
def sentence(n):
    return " ".join(random.choice(words) for _ in range(n)).capitalize() + "."
def listing(page, i):
    n = page * listings + i
    city, state, zip3 = random.choice(cities)
    hours = "".join(f'<tr class="hours-row"><td class="day">{d}</td><td class="time">'
                    f'{7 + n % 3}:00 am - {5 + n % 4}:00 pm</td></tr>'
                    for d in ("Mon", "Tue", "Wed", "Thu", "Fri"))
    cats = "".join(f'<li class="cat">{random.choice(words).title()} services</li>' for _ in range(3))
    return f'''<div class="listing" id="l{n}" data-rank="{i}">
 <div class="head"><h2 class="title"><span class="cname">Business {n} {random.choice(words).title()} Co</span></h2>
  <span class="rating" title="rated {n % 5 + 1} of 5">{"*" * (n % 5 + 1)}</span></div>
 <div class="body"><p class="desc">{sentence(28)}</p>
  <p class="desc more">{sentence(40)}</p>
  <blockquote class="review"><p>{sentence(44)}</p><cite>Customer {n % 97}</cite></blockquote>
  <p class="where"><span class="addr">{100 + n} {random.choice(streets)}</span>,
   <span class="city">{city}, {state} {zip3}{n % 100:02d}</span></p>
  <p class="contact"><span class="phone">Call ({500 + n % 400}) 555-{n % 10000:04d}</span>
   <span class="fax">Fax ({500 + n % 400}) 555-{(n + 1) % 10000:04d}</span></p>
  <ul class="cats">{cats}</ul>
  <table class="hours">{hours}</table>
  <p class="links"><a class="email" href="mailto:office{n}@biz{n}.example">office{n}@biz{n}.example</a>
   <a class="web" href="go.html?u=%3Dhttp%3A%2F%2Fwww.biz{n}.example%2F&amp;src=list">Website</a>
   <a class="map" href="map.html?q={n}"><img src="pin.png" alt="map"></a></p></div>
</div>
'''
for p in range(pages):
    nxt = f'<a class="next" href="page{p + 2}.html">Next</a>' if p + 1 < pages else ""
    body = "".join(listing(p, i) for i in range(listings))
    html = (f"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Results {p + 1}</title>"
            f"</head><body><h1>Results page {p + 1}</h1><p class=\"pager\">{nxt}</p>\n{body}"
            f"<p class=\"pager\">{nxt}</p></body></html>\n")
    with open(os.path.join(out, f"page{p + 1}.html"), "w") as f:
        f.write(html)
with open(os.path.join(out, "bench.qvt"), "w", newline="\r\n") as f:
    f.write("""[Fields]
FieldCount=8
0=SPANcname
1=SPANaddr
2=SPANcity
3=SPANphone
4=SPANfax
5=AemailIT
6=AwebOH
7=LIcat
[WebSource]
URL=
[Formulas]
2={*}, {AA} {00000}
[Phones]
3=1
4=1
[Emails]
5=1
[HTTPs]
6=1
[Multiple]
7=1
[NextPage]
Type=NextPagebyText
Pattern=Next
""")
PY

bytes=$(cat "$work"/page*.html | wc -c)
echo "corpus: $PAGES pages x $LISTINGS listings, $((bytes / PAGES / 1024)) KB a page"

python3 - "$QUOR" "$work" "$PAGES" "$RUNS" <<'PY'
import os, resource, subprocess, sys, time
quor, work, pages, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
best = None
for run in range(runs):
    out = os.path.join(work, f"out{run}.csv")
    start = time.monotonic()
    p = subprocess.run([quor, "extract", os.path.join(work, "bench.qvt"), "-o", out,
                        "--start", "file://" + os.path.join(work, "page1.html")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.monotonic() - start
    if p.returncode != 0:
        sys.exit("extract_bench: quor extract failed (%d):\n%s" % (p.returncode, p.stderr))
    last = p.stderr.strip().splitlines()[-1]
    best = elapsed if best is None else min(best, elapsed)
    print(f"run {run + 1}: {elapsed:.3f} s  ({last})")
peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"pages/second: {pages / best:.1f}  (best of {runs}, {best:.3f} s for {pages} pages)")
print(f"peak memory: {peak_kb / 1024:.1f} MB (maximum resident set size)")
PY
