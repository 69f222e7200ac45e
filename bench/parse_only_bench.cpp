// Parsing alone: MyHTML turns every page of a directory into its own tree and nothing else is
// done (no copy into our tree, no inner text, no page text, no matching). The ceiling that
// `quor extract` is measured against in bench/peer_compare.sh.
//
//   QUOR_PAGES_DIR=/path/to/pages build/bench/parse_only_bench
//
// Every file named page*.html in QUOR_PAGES_DIR is read into memory first; one iteration parses
// all of them in turn, as one single-threaded parser (the static browser's mode) would.

#include <benchmark/benchmark.h>
#include <myhtml/api.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> loadPages() {
  std::vector<std::string> pages;
  const char* dir = std::getenv("QUOR_PAGES_DIR");
  if (dir == nullptr || *dir == '\0') return pages;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("page") || !name.ends_with(".html")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    pages.push_back(bytes.str());
  }
  return pages;
}

void BM_MyHtmlParseOnly(benchmark::State& state) {
  static const std::vector<std::string> pages = loadPages();
  if (pages.empty()) {
    state.SkipWithError("set QUOR_PAGES_DIR to a folder of page*.html files");
    return;
  }
  myhtml_t* parser = myhtml_create();
  if (myhtml_init(parser, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
    state.SkipWithError("MyHTML did not start");
    return;
  }
  std::size_t bytes = 0;
  for (const std::string& page : pages) bytes += page.size();
  for (auto _ : state) {
    for (const std::string& page : pages) {
      myhtml_tree_t* tree = myhtml_tree_create();
      myhtml_tree_init(tree, parser);
      myhtml_parse(tree, MyENCODING_UTF_8, page.data(), page.size());
      benchmark::DoNotOptimize(myhtml_tree_get_document(tree));
      myhtml_tree_destroy(tree);
    }
  }
  myhtml_destroy(parser);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["pages_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * pages.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MyHtmlParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
