// Page text against parsing alone, on generated result pages of 500 KB and 10 MB.
//
//   build/bench/page_text_bench --benchmark_counters_tabular=true
//
// Parse: bytes to the document tree (the HTML parser and the copy into the tree).
// Document: Parse plus the one layout pass that gives every element's inner text.
// PageText: Document plus GetValidHTML, which is what `quor page-text` does after loading.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/result_page.h"
#include "browser/static/html_parser.h"
#include "browser/static/static_browser.h"
#include "extractor/engine/page_text.h"

namespace {

const std::string& page(std::size_t bytes) {
  static const std::string small = quor::bench::generateResultPage(500 * 1024);
  static const std::string large = quor::bench::generateResultPage(10 * 1024 * 1024);
  return bytes <= 500 * 1024 ? small : large;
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

}  // namespace

BENCHMARK_MAIN();
