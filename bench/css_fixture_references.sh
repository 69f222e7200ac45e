#!/usr/bin/env bash
# Saves Chromium's page text of each CSS test page (tests/fixtures/css/pages/NAME.html) as
# NAME.txt beside it: Debian's `chromium` (apt-get install chromium; not needed to build or test)
# headless with a 1024 x 768 window, the screen the static backend evaluates @media for.
#
#   bash bench/css_fixture_references.sh [page.html...]     (default: every page)
#
# Each page is copied with its sheets into a temporary folder and given, at its end, a script
# that computes the page text as the engine reads it (signature, innerText or outerHTML, the
# same skip rules and line-break flattening) and replaces the document with it; Chromium's
# --dump-dom prints the result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
command -v chromium >/dev/null || { echo "css_fixture_references: install chromium first" >&2; exit 2; }
if [[ $# -eq 0 ]]; then set -- "$root"/tests/fixtures/css/pages/*.html; fi
work=$(mktemp -d /tmp/quor-css-refs.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat >"$work/page_text.js" <<'JS'
<script>
(function () {
  document.currentScript.remove();
  const flat = s => s.replace(/\r|\n/g, '\u00b7');
  const blank = s => s === '' || s === ' ' || s === '  ';
  const lines = ['Key?'];
  for (const el of Array.from(document.body.getElementsByTagName('*'))) {
    const it = typeof el.innerText === 'string' ? el.innerText.replace(/\n/g, '\r\n') : '';
    const cls = typeof el.className === 'string' ? el.className : (el.getAttribute('class') || '');
    const sig = el.tagName + el.id + cls;
    if (el.tagName.toUpperCase() === 'A') {
      const oh = el.outerHTML;
      if (blank(it) || blank(oh) || oh.length > 2048) continue;
      lines.push(sig + 'OH: ' + flat(oh));
      if (it.length <= 254) lines.push(sig + 'IT: ' + flat(it));
    } else if (!blank(it) && it.length <= 254) {
      lines.push(sig + ': ' + flat(it));
    }
  }
  const pre = document.createElement('pre');
  pre.id = 'quor-page-text';
  pre.textContent = lines.join('\n');
  document.documentElement.replaceChildren(pre);
})();
</script>
JS
for page in "$@"; do
  name=$(basename "$page")
  rm -rf "$work/site" && mkdir "$work/site"
  cp "$(dirname "$page")"/* "$work/site/"
  cat "$work/page_text.js" >>"$work/site/$name"
  chromium --headless --no-sandbox --disable-gpu --window-size=1024,768 \
    --virtual-time-budget=2000 --dump-dom "file://$work/site/$name" 2>/dev/null >"$work/dom.html"
  python3 - "$work/dom.html" "${page%.html}.txt" <<'PY'
import html, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'<pre id="quor-page-text">(.*?)</pre>', dom, re.S)
if not m:
    sys.exit("css_fixture_references: no page text in Chromium's output")
text = html.unescape(m.group(1)).replace("\n", "\r\n") + "\r\n"
open(sys.argv[2], "w", encoding="utf-8", newline="").write(text)
PY
  echo "saved ${page%.html}.txt"
done
