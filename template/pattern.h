#pragma once

// The one wrapper around PCRE2. Every regular expression of the system goes through it:
// patterns are compiled for UTF-8 subjects with the newline convention ANY; an empty match is
// never accepted (a non-empty one is looked for instead); the next match is searched from the
// end of the previous one. Matching is bounded by match and depth limits, so that a hostile
// pattern from a shared template ends with an error instead of hanging the program.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "template/status.h"

namespace quor {

// One match: offsets of group 0 and of capture groups 1..groupCount() into the subject.
class Match {
 public:
  static constexpr int kMaxGroups = 99;

  // The highest-numbered capture group that took part (0 when none did).
  int groupCount() const { return static_cast<int>(m_offsets.size()) - 1; }
  // The text of group i; empty for a group that did not take part or i > groupCount().
  // The view points into the subject passed to Pattern::find and lives as long as it does.
  std::string_view group(int i) const;
  // The text of the highest-numbered group that took part (the whole match when there are none).
  std::string_view lastGroup() const { return group(groupCount()); }
  std::size_t begin() const { return m_offsets[0].first; }
  std::size_t end() const { return m_offsets[0].second; }

 private:
  friend class Pattern;
  std::string_view m_subject;
  // Pairs of begin/end; a group that did not take part holds npos/npos.
  std::vector<std::pair<std::size_t, std::size_t>> m_offsets;
};

// CPU time that a series of searches may spend together (record matching gives each page one).
// PCRE2's match limit bounds the work at one start position only, so an unanchored search over a
// long subject may still try a catastrophic pattern at every position; a search charged to a
// budget therefore tries its start positions in windows (PCRE2's offset limit) and looks at the
// clock after each window. The window grows while searches are cheap and shrinks when they are
// not, so the overshoot past the budget is about one start position's match limit.
// Not thread-safe; measures the CPU time of the thread that constructed it.
class MatchBudget {
 public:
  // Start positions tried by the first window; tests pass a small one to exercise the windows.
  static constexpr std::size_t kFirstWindow = 1024;

  explicit MatchBudget(std::chrono::milliseconds cpuTime, std::size_t firstWindow = kFirstWindow);

  // True once a search charged to the budget found the CPU time used up; it stays true and every
  // later search charged to it fails at once. Reads no clock.
  bool exhausted() const { return m_exhausted; }
  std::chrono::milliseconds cpuTime() const { return m_cpuTime; }
  // "the matching time of N s of CPU ran out", for error messages.
  std::string reason() const;

 private:
  friend class Pattern;
  // Called after each window with the wall time it took: resizes the window and, at most every
  // few milliseconds of wall time, reads the thread's CPU clock.
  void afterWindow(std::chrono::steady_clock::time_point begin,
                   std::chrono::steady_clock::time_point end);

  std::chrono::milliseconds m_cpuTime;
  std::chrono::nanoseconds m_cpuStart;
  std::chrono::steady_clock::time_point m_lastCpuCheck;
  std::size_t m_window;
  bool m_exhausted = false;
};

// A compiled pattern. Copies share one compiled form, whose match settings (JIT stack, offset
// limit) each search uses: search with one pattern from one thread at a time.
class Pattern {
 public:
  enum Option : unsigned { kNone = 0, kCaseless = 1, kDotAll = 2 };

  // Limits that bound one search; reaching either is an error, not "no match".
  static constexpr std::uint32_t kMatchLimit = 5'000'000;
  static constexpr std::uint32_t kDepthLimit = 10'000;

  // Compiles pattern; on failure the error names the offset in the pattern and PCRE2's reason.
  static Result<Pattern> compile(std::string_view pattern, unsigned options = kNone);

  // The first non-empty match starting at or after byte offset start, or nullopt when there is
  // none. An error when a limit was reached or the subject could not be searched, and when the
  // budget (if any) is used up; a search that ran out of budget sets budget->exhausted().
  Result<std::optional<Match>> find(std::string_view subject, std::size_t start = 0,
                                    MatchBudget* budget = nullptr) const;

  // Number of capture groups the pattern declares.
  int captureCount() const;
  const std::string& source() const { return m_source; }

 private:
  struct Compiled;
  explicit Pattern(std::shared_ptr<const Compiled> compiled, std::string source)
      : m_compiled(std::move(compiled)), m_source(std::move(source)) {}
  std::shared_ptr<const Compiled> m_compiled;
  std::string m_source;
};

// Compiled patterns by source and options, so that a template's patterns are compiled once per
// capture instead of once per record. Compiling is deterministic, so a cached pattern behaves
// exactly as a freshly compiled one. Not thread-safe.
class PatternCache {
 public:
  Result<Pattern> get(const std::string& pattern, unsigned options = Pattern::kNone);

 private:
  // Keyed by the options as one character followed by the source.
  std::unordered_map<std::string, Result<Pattern>> m_entries;
};

}  // namespace quor
