#!/usr/bin/env bash
# The extractor window's capture of one result page of LISTINGS listings (about 2 KB each, as
# bench/extract_bench.sh makes them), offscreen: Capture pressed to the rows painted in the list,
# marquee and flashes off. RUNS captures in one window, each into an empty list.
#
#   bash bench/app_capture_bench.sh [path/to/app_capture_bench]   (default build/bench/...)
#   LISTINGS=200 RUNS=11 bash bench/app_capture_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH=${1:-build/bench/app_capture_bench}
LISTINGS=${LISTINGS:-200}
RUNS=${RUNS:-11}
[ -x "$BENCH" ] || { echo "app_capture_bench: $BENCH not found; build first" >&2; exit 2; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d /tmp/quor-app-capture.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$LISTINGS" <<'PY'
import os, random, sys
out, listings = sys.argv[1], int(sys.argv[2])
random.seed(7)
words = ("reliable licensed insured family owned emergency service repair install drain water "
         "heater leak pipe sewer gas line inspection remodel kitchen bath").split()
streets = ["Main St", "Elm Rd", "Congress Ave", "Lamar Blvd", "Oak Hill Dr", "Pecan St"]
cities = [("Austin", "TX", "787"), ("Round Rock", "TX", "786"), ("Dallas", "TX", "752")]
def sentence(n):
    return " ".join(random.choice(words) for _ in range(n)).capitalize() + "."
def listing(n):
    city, state, zip3 = random.choice(cities)
    hours = "".join(f'<tr><td class="day">{d}</td><td class="time">{7 + n % 3}:00 am - '
                    f'{5 + n % 4}:00 pm</td></tr>' for d in ("Mon", "Tue", "Wed", "Thu", "Fri"))
    cats = "".join(f'<li class="cat">{random.choice(words).title()} services</li>' for _ in range(3))
    return f'''<div class="listing" id="l{n}">
 <h2 class="title"><span class="cname">Business {n} {random.choice(words).title()} Co</span></h2>
 <p class="desc">{sentence(28)}</p><p class="desc more">{sentence(40)}</p>
 <blockquote class="review"><p>{sentence(44)}</p><cite>Customer {n % 97}</cite></blockquote>
 <p class="where"><span class="addr">{100 + n} {random.choice(streets)}</span>,
  <span class="city">{city}, {state} {zip3}{n % 100:02d}</span></p>
 <p class="contact"><span class="phone">Call ({500 + n % 400}) 555-{n % 10000:04d}</span>
  <span class="fax">Fax ({500 + n % 400}) 555-{(n + 1) % 10000:04d}</span></p>
 <ul class="cats">{cats}</ul><table class="hours">{hours}</table>
 <p class="links"><a class="email" href="mailto:office{n}@biz{n}.example">office{n}@biz{n}.example</a>
  <a class="web" href="go.html?u=%3Dhttp%3A%2F%2Fwww.biz{n}.example%2F&amp;src=list">Website</a></p>
</div>
'''
page = os.path.join(out, "page1.html")
with open(page, "w") as f:
    f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Results</title></head>"
            "<body><h1>Results</h1>\n" + "".join(listing(i) for i in range(listings)) +
            "</body></html>\n")
with open(os.path.join(out, "bench.qvt"), "w", newline="\r\n") as f:
    f.write(f"""[Fields]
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
URL=file://{page}
[Formulas]
2={{*}}, {{AA}} {{00000}}
[Phones]
3=1
4=1
[Emails]
5=1
[HTTPs]
6=1
[Multiple]
7=1
""")
PY

echo "page: $LISTINGS listings, $(($(wc -c <"$work/page1.html") / 1024)) KB"
"$BENCH" "$work/bench.qvt" "$RUNS" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
