#!/usr/bin/env bash
# Wall time, exit status and peak resident memory of `quor page-text` on generated hostile pages:
# deep nesting, a flood of small elements, a huge text run, a gzip bomb served over loopback, and
# special files. The guarantee these show: no page makes quor exceed 1 GB or its --timeout.
#
#   bash bench/hostile_pages.sh [path/to/quor]      (default build/cli/quor)
#   TIMEOUT=10 bash bench/hostile_pages.sh          (the --timeout given to every load)
set -euo pipefail
cd "$(dirname "$0")/.."
QUOR=${1:-build/cli/quor}
TIMEOUT=${TIMEOUT:-20}
[ -x "$QUOR" ] || { echo "hostile_pages: $QUOR not found; build first (bash scripts/build.sh)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "hostile_pages: /usr/bin/time is needed (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d /tmp/quor-hostile-bench.XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work" <<'PY'
import gzip, sys
out = sys.argv[1]
def write(name, data):
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)
write("divs-100k.html", b"<div>" * 100_000 + b"x")
write("nested-mixed-200k.html", b"".join(b"<span><b><table><tr><td>" for _ in range(40_000)) + b"x")
write("i-20m.html", b"<i>x</i>" * (20 * 1024 * 1024 // 8))
write("text-200m.html", b"<p>" + b"a" * (200 * 1024 * 1024))
write("bold-8m.html", b"<pre>" + b"abc <b>\n" * (8 * 1024 * 1024 // 8))
attrs = b"<i " + b" ".join(b"a%d" % i for i in range(1000)) + b">"
write("attrs-60m.html", attrs * (60 * 1024 * 1024 // len(attrs)))
write("utf16-bom-only.html", b"\xff\xfe")
# 200 MB of markup that compresses to about 1 MB, sent with Content-Encoding: gzip.
write("bomb.gz", gzip.compress(b"<i>x</i>" * (200 * 1024 * 1024 // 8), 9))
PY

# A server that answers every request with the gzip bomb.
port_file="$work/port"
python3 - "$work/bomb.gz" "$port_file" <<'PY' &
import http.server, sys
body = open(sys.argv[1], "rb").read()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
open(sys.argv[2], "w").write(str(s.server_address[1]))
s.serve_forever()
PY
server_pid=$!
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")

run() {
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$QUOR" page-text --timeout "$TIMEOUT" "$@" \
    > /dev/null 2> "$work/err" && status=0 || status=$?
  read -r seconds kb < <(tail -n 1 "$work/time")
  local message
  message=$({ grep -v "^Command" "$work/err" || true; } | head -n 1 | cut -c 1-90)
  printf "%-24s exit %3s  %7.2f s  peak %7.1f MB  %s\n" "$label" "$status" "$seconds" \
    "$(awk -v kb="$kb" 'BEGIN{print kb / 1024}')" "$message"
}

echo "quor: $QUOR, --timeout $TIMEOUT"
run "100k unclosed <div>" "$work/divs-100k.html"
run "200k mixed nesting" "$work/nested-mixed-200k.html"
run "20 MB of <i>x</i>" "$work/i-20m.html"
run "200 MB text run" "$work/text-200m.html"
run "8 MB of unclosed <b>" "$work/bold-8m.html"
run "60 MB of attributes" "$work/attrs-60m.html"
run "UTF-16 BOM only" "$work/utf16-bom-only.html"
run "gzip bomb (200 MB)" "http://127.0.0.1:$port/"
run "/dev/zero" /dev/zero
run "directory" "$work"
