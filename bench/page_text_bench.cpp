// Page text against parsing alone, on generated result pages of 500 KB and 10 MB.
//
//   build/bench/page_text_bench --benchmark_counters_tabular=true
//
// Parse: bytes to the document tree (the HTML parser and the copy into the tree).
// Document: Parse plus the one layout pass that gives every element's inner text.
// PageText: Document plus GetValidHTML, which is what `quor page-text` does after loading.
// PageTextStyled / PageTextStyleOff: PageText on the same pages carrying a site's style sheet
// of about 400 rules (display, visibility, text-transform, white-space, float, position, with
// :nth-child and attribute selectors), with the style pass and with the sheet's type changed so
// that the pass has nothing to read: the pass's cost. StylePassOnly: the cascade alone.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/result_page.h"
#include "browser/static/css/style.h"
#include "browser/static/html_parser.h"
#include "browser/static/static_browser.h"
#include "extractor/engine/page_text.h"

namespace {

const std::string& page(std::size_t bytes) {
  static const std::string small = quor::bench::generateResultPage(500 * 1024);
  static const std::string large = quor::bench::generateResultPage(10 * 1024 * 1024);
  return bytes <= 500 * 1024 ? small : large;
}

// A style sheet of the size and kind directory sites ship: a few rules that apply to the
// listings and many that match nothing on the page.
std::string siteStyleSheet() {
  std::string css =
      "#header h1 { text-transform: uppercase }\n"
      ".listing .desc { white-space: nowrap }\n"
      ".listing:nth-child(2n) .addr { display: block }\n"
      ".card td.right a.web { text-transform: lowercase }\n"
      ".phone { white-space: nowrap; position: relative }\n"
      ".pager .next { float: right }\n"
      "a[href^='http://www.example'] { display: inline-block }\n"
      "@media (max-width: 600px) { .card .left { display: block } }\n";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    css += ".c" + n + " .x" + n + " { display: block }\n";
    css += "div.w" + n + " > span:first-child { display: inline-block }\n";
    css += "ul.m" + n + " li:nth-child(3n+1) { float: left }\n";
    css += "[data-k" + n + "] .hide, #only" + n + " { visibility: hidden; display: none }\n";
  }
  return css;
}

// The page with the sheet in its head; `typed` "text/css" for a sheet the pass reads.
std::string styledPage(const std::string& html, const char* type) {
  std::string out = html;
  const std::size_t head = out.find("<head>") + 6;
  out.insert(head, std::string("<style type=\"") + type + "\">" + siteStyleSheet() + "</style>");
  return out;
}

const std::string& styled(std::size_t bytes, bool pass) {
  static const std::string smallOn = styledPage(page(500 * 1024), "text/css");
  static const std::string smallOff = styledPage(page(500 * 1024), "text/x-off");
  static const std::string largeOn = styledPage(page(10 * 1024 * 1024), "text/css");
  static const std::string largeOff = styledPage(page(10 * 1024 * 1024), "text/x-off");
  if (bytes <= 500 * 1024) return pass ? smallOn : smallOff;
  return pass ? largeOn : largeOff;
}

void pageTextOf(benchmark::State& state, const std::string& html) {
  std::size_t textBytes = 0;
  for (auto _ : state) {
    auto document = quor::parseStaticDocument(html, "http://127.0.0.1/", "utf-8");
    quor::Result<std::string> text = quor::GetValidHTML(*document);
    if (!text) state.SkipWithError(text.status().message().c_str());
    textBytes = text ? text->size() : 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
  state.counters["page_text_bytes"] = static_cast<double>(textBytes);
}

void BM_PageTextStyled(benchmark::State& state) {
  pageTextOf(state, styled(static_cast<std::size_t>(state.range(0)), true));
}

void BM_PageTextStyleOff(benchmark::State& state) {
  pageTextOf(state, styled(static_cast<std::size_t>(state.range(0)), false));
}

// The style pass alone on a parsed page: the cascade of the sheet over every element.
void BM_StylePassOnly(benchmark::State& state) {
  const std::string& html = styled(static_cast<std::size_t>(state.range(0)), true);
  const quor::dom::ParsedHtml parsed = quor::dom::parseHtmlBytes(html, "utf-8");
  for (auto _ : state) {
    const quor::css::StyleMap styles =
        quor::css::StyleMap::compute(parsed.tree, "http://127.0.0.1/", {});
    benchmark::DoNotOptimize(styles.active());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_Parse(benchmark::State& state) {
  const std::string& html = page(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    quor::dom::ParsedHtml parsed = quor::dom::parseHtmlBytes(html, "utf-8");
    benchmark::DoNotOptimize(parsed.tree.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_Document(benchmark::State& state) {
  const std::string& html = page(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto document = quor::parseStaticDocument(html, "http://127.0.0.1/", "utf-8");
    benchmark::DoNotOptimize(document.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_PageText(benchmark::State& state) {
  const std::string& html = page(static_cast<std::size_t>(state.range(0)));
  std::size_t textBytes = 0;
  for (auto _ : state) {
    auto document = quor::parseStaticDocument(html, "http://127.0.0.1/", "utf-8");
    quor::Result<std::string> text = quor::GetValidHTML(*document);
    if (!text) state.SkipWithError(text.status().message().c_str());
    textBytes = text ? text->size() : 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
  state.counters["page_text_bytes"] = static_cast<double>(textBytes);
}

// Page text on a document already parsed: the cost GetValidHTML adds on its own.
void BM_PageTextOnly(benchmark::State& state) {
  const std::string& html = page(static_cast<std::size_t>(state.range(0)));
  auto document = quor::parseStaticDocument(html, "http://127.0.0.1/", "utf-8");
  for (auto _ : state) {
    quor::Result<std::string> text = quor::GetValidHTML(*document);
    benchmark::DoNotOptimize(text.isOk());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

constexpr std::int64_t kSmall = 500 * 1024;
constexpr std::int64_t kLarge = 10 * 1024 * 1024;

BENCHMARK(BM_Parse)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageText)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTextOnly)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTextStyleOff)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTextStyled)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StylePassOnly)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
