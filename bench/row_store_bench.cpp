// Appending captured rows to the result list (duplicate rejection, Name order kept) and writing
// the list as CSV, at sizes up to a million rows.
//
//   build/bench/row_store_bench --benchmark_filter=Append
//   bash bench/row_store_bench.sh      # one million rows under /usr/bin/time -v (peak memory)

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "extractor/results/csv_export.h"
#include "extractor/results/result_list.h"

namespace quor {
namespace {

// Rows shaped like directory listings: eight fields, names drawn from a small vocabulary so that
// many share their first words, as real Names do. Row i is a function of i alone, so rows can be
// made in small batches and the memory measured is the list's, not the input's.
ResultRow makeRow(std::uint64_t i) {
  static const char* kFirst[] = {"Joe's", "The", "Blue",  "Golden", "Café", "Moe's", "Union",
                                 "Élan",  "Bar", "Saint", "Lucky",  "Old",  "new",   "north"};
  static const char* kSecond[] = {"Bar", "Tavern",  "Dragon", "Garden", "Grill", "Bistro",
                                  "Pub", "Kitchen", "Diner",  "Lounge", "House", "Corner"};
  static const char* kCity[] = {"Austin", "Dallas", "Boston", "Zürich", "Montréal", "Oslo"};
  // splitmix64: cheap to seed per row.
  std::uint64_t state = i * 0x9E3779B97F4A7C15ull + 1;
  auto rng = [&state] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  const std::string n = std::to_string(rng() % 1000000);
  return {std::string(kFirst[rng() % 14]) + " " + kSecond[rng() % 12] + " " + n,
          std::to_string(i) + " Main St",
          std::to_string(10000 + rng() % 90000),
          std::string(kCity[rng() % 6]) + ", TX",
          "(512) 555-" + std::to_string(1000 + rng() % 9000),
          "",
          "http://www.example.com/" + n,
          "info" + n + "@example.com"};
}

// The input of one run: `distinct` different rows, and after every tenth one a repeat of an
// earlier row, handed out in batches.
class RowSource {
 public:
  explicit RowSource(std::uint64_t distinct) : m_distinct(distinct) {}
  std::uint64_t total() const { return m_distinct + m_distinct / 10; }
  // The next batch of at most max rows; empty at the end.
  std::vector<ResultRow> next(std::size_t max) {
    std::vector<ResultRow> batch;
    while (batch.size() < max && m_next < m_distinct) {
      batch.push_back(makeRow(m_next));
      if (m_next % 10 == 9) batch.push_back(makeRow(m_rng() % (m_next + 1)));
      ++m_next;
    }
    return batch;
  }

 private:
  std::uint64_t m_distinct;
  std::uint64_t m_next = 0;
  std::mt19937_64 m_rng{42};
};

Collation newCollation() {
  auto collation = Collation::open("en_US");
  if (!collation) std::abort();
  return std::move(collation).value();
}

void reportPeakMemory(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_AppendRows(benchmark::State& state) {
  const std::uint64_t n = static_cast<std::uint64_t>(state.range(0));
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RowSource source(n);
    auto list = std::make_unique<ResultList>(newCollation());
    for (std::vector<ResultRow> batch = source.next(16384); !batch.empty();
         batch = source.next(16384)) {
      state.ResumeTiming();
      for (ResultRow& row : batch) list->Append(std::move(row));  // handed over as the matcher does
      state.PauseTiming();
    }
    kept = list->size();
    list.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(n));
  state.SetItemsProcessed(
      static_cast<std::int64_t>(static_cast<std::uint64_t>(state.iterations()) * (n + n / 10)));
  state.counters["rows_kept"] = static_cast<double>(kept);
  reportPeakMemory(state);
}
BENCHMARK(BM_AppendRows)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

void BM_WriteCsvFile(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  ResultList list(newCollation());
  RowSource source(n);
  for (std::vector<ResultRow> batch = source.next(16384); !batch.empty();
       batch = source.next(16384)) {
    for (ResultRow& row : batch) list.Append(std::move(row));
  }
  const std::string path = "/tmp/quor-bench-" + std::to_string(::getpid()) + ".csv";
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (!writeCsvFile(list, path)) state.SkipWithError("the CSV file could not be written");
    state.PauseTiming();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
      std::fseek(f, 0, SEEK_END);
      bytes = static_cast<std::size_t>(std::ftell(f));
      std::fclose(f);
    }
    state.ResumeTiming();
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  reportPeakMemory(state);
}
BENCHMARK(BM_WriteCsvFile)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The rule as first written, for contrast: every new row is compared with every item's key
// built anew, and every named row re-sorts the whole list.
void BM_LiteralRule(benchmark::State& state) {
  const std::vector<ResultRow> source = RowSource(static_cast<std::uint64_t>(state.range(0)))
                                            .next(static_cast<std::size_t>(state.range(0)) * 2);
  const Collation collation = newCollation();
  for (auto _ : state) {
    std::vector<ResultRow> items;
    for (const ResultRow& row : source) {
      const std::string key = rowKey(row);
      const bool present = std::any_of(items.begin(), items.end(),
                                       [&](const ResultRow& item) { return rowKey(item) == key; });
      if (present) continue;
      items.push_back(row);
      std::stable_sort(items.begin(), items.end(), [&](const ResultRow& a, const ResultRow& b) {
        return collation.compare(a[0], b[0]) < 0;
      });
    }
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_LiteralRule)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quor

BENCHMARK_MAIN();
