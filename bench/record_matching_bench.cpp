// Record matching throughput on a generated result page: records of eight fields among the
// filler lines a real page has (containers, anchors, layout cells).

#include <benchmark/benchmark.h>

#include "extractor/engine/record_matcher.h"

namespace quor {
namespace {

struct CountingSink : RecordSink {
  std::size_t rows = 0;
  std::size_t failures = 0;
  void addRow(ResultRow row) override { rows += row.empty() ? 0 : 1; }
  void templateFailed(const TemplateFailure&) override { ++failures; }
};

ExtractionTemplate benchTemplate() {
  ExtractionTemplate t;
  auto add = [&](const char* tag, const char* formula = "") {
    TemplateField f;
    f.tag = tag;
    f.formula = formula;
    t.fields.push_back(f);
    return &t.fields.back();
  };
  add("SPANcname");
  add("SPANaddr");
  add("SPANcity", "{*}, {AA} {00000}");
  add("SPANphone")->phone = true;
  add("SPANfax")->phone = true;
  add("Aemail")->email = true;
  add("Aweb")->http = true;
  add("LIcat")->multiple = true;
  return t;
}

std::string benchPage(int records, std::size_t targetBytes) {
  std::string text = "Key?\r\n";
  const std::string filler(180, 'x');
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    text += "DIVlistingrow: Company " + n +
            "\xC2\xB7"
            "12 Main St\xC2\xB7"
            "Austin, TX 78701\r\n";
    text += "SPANcname: Company " + n + " Ltd\r\n";
    text += "TD: " + filler + "\r\n";
    text += "SPANaddr: " + n + " Main Street\r\n";
    text += "SPANcity: Austin, TX 787" + std::to_string(10 + i % 90) + "\r\n";
    text += "SPANphone: Tel. (512) 555-" + std::to_string(1000 + i % 9000) + "\r\n";
    text += "SPANfax: Fax (512) 555-0199\r\n";
    text += "AemailOH: <a class=\"email\" href=\"mailto:info" + n + "@example.com\">Email</a>\r\n";
    text += "Aemail: info" + n + "@example.com\r\n";
    text += "AwebOH: <a href=\"/r?u=%3Dhttp%3A%2F%2Fwww.company" + n + ".com%2F\">Web</a>\r\n";
    text += "Aweb: /r?u=%3Dhttp%3A%2F%2Fwww.company" + n + ".com%2F\r\n";
    text += "LIcat: Plumbing\r\nLIcat: Heating\r\nLIcat: Air conditioning\r\n";
    while (text.size() < targetBytes * static_cast<std::size_t>(i + 1) / records) {
      text += "DIVad: " + filler + "\r\n";
    }
  }
  return text;
}

void BM_AnalyzeNewData(benchmark::State& state) {
  const ExtractionTemplate t = benchTemplate();
  const std::string page = benchPage(static_cast<int>(state.range(0)), 1 << 20);
  CountingSink sink;
  for (auto _ : state) {
    RecordMatcher matcher(t);  // a fresh matcher per page, as each capture makes one
    benchmark::DoNotOptimize(matcher.AnalyzeNewData(page, sink));
  }
  if (sink.failures != 0) state.SkipWithError("template failures in the benchmark page");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["rows/page"] =
      static_cast<double>(sink.rows) / static_cast<double>(state.iterations());
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_AnalyzeNewData)->Arg(500)->Unit(benchmark::kMillisecond);

// A hostile template on a 1 MB page of short lines: "(a+)+$" as field 0 backtracks at every
// position of every line. Unbounded this takes minutes of CPU; the page budget (kPageMatchBudget)
// gives the page up after about that much CPU time.
void BM_HostilePatternPage(benchmark::State& state) {
  ExtractionTemplate t;
  TemplateField start;
  start.tag = "(a+)+$";
  TemplateField name;
  name.tag = "SPANname";
  t.fields = {start, name};
  std::string page = "Key?\r\n";
  while (page.size() < (1 << 20)) page += "SPANname: " + std::string(18, 'a') + "b\r\n";
  CountingSink sink;
  for (auto _ : state) {
    RecordMatcher matcher(t);
    const Status s = matcher.AnalyzeNewData(page, sink);
    if (s.isOk()) state.SkipWithError("the hostile page was not given up");
  }
  state.counters["rows/page"] =
      static_cast<double>(sink.rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HostilePatternPage)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quor

BENCHMARK_MAIN();
