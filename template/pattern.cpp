#define PCRE2_CODE_UNIT_WIDTH 8
#include "template/pattern.h"

#include <pcre2.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace quor {
namespace {

using std::chrono::steady_clock;

// The largest window of start positions one search call may try.
constexpr std::size_t kMaxWindow = std::size_t{1} << 20;
// Windows are sized so that one takes about this long.
constexpr auto kWindowTarget = std::chrono::milliseconds(2);
// The thread's CPU clock costs a system call, so it is read at most this often in wall time
// (which never runs slower than the thread's CPU time).
constexpr auto kCpuCheckInterval = std::chrono::milliseconds(5);

std::chrono::nanoseconds threadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The first byte at or after i that does not continue a UTF-8 sequence: no match can begin on a
// continuation byte.
std::size_t characterStart(std::string_view text, std::size_t i) {
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::string pcre2Message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
    return "PCRE2 error " + std::to_string(code);
  }
  return reinterpret_cast<const char*>(buffer);
}

// Owners of PCRE2's handles, so that every path out of a function frees them.
template <typename T, void (*Free)(T*)>
struct Pcre2Deleter {
  void operator()(T* handle) const { Free(handle); }
};
template <typename T, void (*Free)(T*)>
using Pcre2Ptr = std::unique_ptr<T, Pcre2Deleter<T, Free>>;

using CodePtr = Pcre2Ptr<pcre2_code, pcre2_code_free>;
using CompileContextPtr = Pcre2Ptr<pcre2_compile_context, pcre2_compile_context_free>;
using MatchContextPtr = Pcre2Ptr<pcre2_match_context, pcre2_match_context_free>;
using JitStackPtr = Pcre2Ptr<pcre2_jit_stack, pcre2_jit_stack_free>;
using MatchDataPtr = Pcre2Ptr<pcre2_match_data, pcre2_match_data_free>;

}  // namespace

struct Pattern::Compiled {
  // Members are destroyed in reverse order: the context, which refers to the JIT stack, goes
  // before it.
  CodePtr code;
  JitStackPtr jitStack;
  MatchContextPtr context;
  bool jit = false;
  int captures = 0;
};

MatchBudget::MatchBudget(std::chrono::milliseconds cpuTime, std::size_t firstWindow)
    : m_cpuTime(cpuTime),
      m_cpuStart(threadCpuTime()),
      m_lastCpuCheck(steady_clock::now()),
      m_window(std::max<std::size_t>(firstWindow, 1)) {}

std::string MatchBudget::reason() const {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(m_cpuTime.count()) / 1000.0);
  return std::string("the matching time of ") + seconds + " s of CPU ran out";
}

void MatchBudget::afterWindow(steady_clock::time_point begin, steady_clock::time_point end) {
  const auto took = end - begin;
  if (took < kWindowTarget / 4) {
    m_window = std::min(m_window * 4, kMaxWindow);
  } else if (took > kWindowTarget * 2) {
    m_window = std::max<std::size_t>(m_window / 8, 1);
  }
  if (end - m_lastCpuCheck >= kCpuCheckInterval) {
    m_lastCpuCheck = end;
    m_exhausted = threadCpuTime() - m_cpuStart >= m_cpuTime;
  }
}

std::string_view Match::group(int i) const {
  if (i < 0 || i > groupCount()) return {};
  const auto [b, e] = m_offsets[static_cast<std::size_t>(i)];
  if (b == std::string_view::npos) return {};
  return m_subject.substr(b, e - b);
}

Result<Pattern> Pattern::compile(std::string_view pattern, unsigned options) {
  const CompileContextPtr cctx(pcre2_compile_context_create(nullptr));
  if (cctx == nullptr) return Result<Pattern>::failure("out of memory while compiling a pattern");
  pcre2_set_newline(cctx.get(), PCRE2_NEWLINE_ANY);
  // The offset limit lets a budgeted search try its start positions window by window.
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_USE_OFFSET_LIMIT;
  if (options & kCaseless) flags |= PCRE2_CASELESS;
  if (options & kDotAll) flags |= PCRE2_DOTALL;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                             &errorCode, &errorOffset, cctx.get()));
  if (code == nullptr) {
    return Result<Pattern>::failure("pattern \"" + std::string(pattern) +
                                    "\" does not compile at offset " + std::to_string(errorOffset) +
                                    ": " + pcre2Message(errorCode));
  }
  auto compiled = std::make_shared<Compiled>();
  compiled->code = std::move(code);
  pcre2_code* const compiledCode = compiled->code.get();
  std::uint32_t captures = 0;
  pcre2_pattern_info(compiledCode, PCRE2_INFO_CAPTURECOUNT, &captures);
  compiled->captures = static_cast<int>(captures);
  compiled->context.reset(pcre2_match_context_create(nullptr));
  if (compiled->context == nullptr) {
    return Result<Pattern>::failure("out of memory while compiling a pattern");
  }
  pcre2_set_match_limit(compiled->context.get(), kMatchLimit);
  pcre2_set_depth_limit(compiled->context.get(), kDepthLimit);
  if (pcre2_jit_compile(compiledCode, PCRE2_JIT_COMPLETE) == 0) {
    compiled->jit = true;
    // The default 32 KiB JIT stack is too small for some legitimate patterns on long lines.
    compiled->jitStack.reset(pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr));
    if (compiled->jitStack != nullptr) {
      pcre2_jit_stack_assign(compiled->context.get(), nullptr, compiled->jitStack.get());
    }
  }
  return Pattern(std::move(compiled), std::string(pattern));
}

int Pattern::captureCount() const { return m_compiled->captures; }

Result<std::optional<Match>> Pattern::find(std::string_view subject, std::size_t start,
                                           MatchBudget* budget) const {
  using Found = std::optional<Match>;
  if (start > subject.size()) return Found();
  auto outOfTime = [&] {
    return Result<Found>::failure("pattern \"" + m_source +
                                  "\" could not be searched: " + budget->reason());
  };
  if (budget != nullptr && budget->m_exhausted) return outOfTime();
  const Compiled& c = *m_compiled;
  const MatchDataPtr data(pcre2_match_data_create_from_pattern(c.code.get(), nullptr));
  if (data == nullptr) return Result<Found>::failure("out of memory while matching");
  // Without a budget one call tries every start position. With one, each call tries the start
  // positions of one window; the whole subject stays visible, so anchors, lookbehinds and "$"
  // see what they would in a single call. (A "\G" would take each window's start as the search
  // start; templates have no use for it.)
  std::size_t from = start;
  int rc = 0;
  for (;;) {
    PCRE2_SIZE limit = PCRE2_UNSET;
    if (budget != nullptr && subject.size() - from > budget->m_window) {
      limit = from + budget->m_window;
    }
    pcre2_set_offset_limit(c.context.get(), limit);
    const auto begin = budget != nullptr ? steady_clock::now() : steady_clock::time_point();
    rc = pcre2_match(c.code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                     from, PCRE2_NOTEMPTY, data.get(), c.context.get());
    if (budget == nullptr) break;
    budget->afterWindow(begin, steady_clock::now());
    if (rc != PCRE2_ERROR_NOMATCH || limit == PCRE2_UNSET) break;
    if (budget->m_exhausted) return outOfTime();
    from = characterStart(subject, limit + 1);
  }
  if (rc == PCRE2_ERROR_NOMATCH) return Found();
  if (rc < 0) {
    return Result<Found>::failure("pattern \"" + m_source +
                                  "\" could not be searched: " + pcre2Message(rc));
  }
  // rc is one more than the highest-numbered group that took part. A match keeps the offsets of
  // at most kMaxGroups groups: one that used a higher group cannot be reported whole.
  const int highest = rc - 1;
  if (highest > Match::kMaxGroups) {
    return Result<Found>::failure("pattern \"" + m_source + "\" matched with group " +
                                  std::to_string(highest) + ", but a match keeps at most " +
                                  std::to_string(Match::kMaxGroups) + " groups");
  }
  Match match;
  match.m_subject = subject;
  match.m_offsets.reserve(static_cast<std::size_t>(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
  for (int i = 0; i < rc; ++i) {
    const PCRE2_SIZE b = ov[2 * i];
    const PCRE2_SIZE e = ov[2 * i + 1];
    if (b == PCRE2_UNSET) {
      match.m_offsets.emplace_back(std::string_view::npos, std::string_view::npos);
    } else {
      match.m_offsets.emplace_back(b, e);
    }
  }
  return Found(std::move(match));
}

Result<Pattern> PatternCache::get(const std::string& pattern, unsigned options) {
  std::string key(1, static_cast<char>('0' + options));
  key += pattern;
  auto it = m_entries.find(key);
  if (it == m_entries.end()) {
    it = m_entries.emplace(std::move(key), Pattern::compile(pattern, options)).first;
  }
  return it->second;
}

}  // namespace quor
