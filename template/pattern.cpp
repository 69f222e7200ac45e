#define PCRE2_CODE_UNIT_WIDTH 8
#include "template/pattern.h"

#include <pcre2.h>

#include <algorithm>

namespace quor {
namespace {

std::string pcre2Message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
    return "PCRE2 error " + std::to_string(code);
  }
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

struct Pattern::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jitStack = nullptr;
  bool jit = false;
  int captures = 0;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    pcre2_jit_stack_free(jitStack);
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

std::string_view Match::group(int i) const {
  if (i < 0 || i > groupCount()) return {};
  const auto [b, e] = m_offsets[static_cast<std::size_t>(i)];
  if (b == std::string_view::npos) return {};
  return m_subject.substr(b, e - b);
}

Result<Pattern> Pattern::compile(std::string_view pattern, unsigned options) {
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cctx, PCRE2_NEWLINE_ANY);
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options & kCaseless) flags |= PCRE2_CASELESS;
  if (options & kDotAll) flags |= PCRE2_DOTALL;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   flags, &errorCode, &errorOffset, cctx);
  pcre2_compile_context_free(cctx);
  if (code == nullptr) {
    return Result<Pattern>::failure("pattern \"" + std::string(pattern) +
                                    "\" does not compile at offset " + std::to_string(errorOffset) +
                                    ": " + pcre2Message(errorCode));
  }
  auto compiled = std::make_shared<Compiled>();
  compiled->code = code;
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  compiled->captures = static_cast<int>(captures);
  compiled->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(compiled->context, kMatchLimit);
  pcre2_set_depth_limit(compiled->context, kDepthLimit);
  if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
    compiled->jit = true;
    // The default 32 KiB JIT stack is too small for some legitimate patterns on long lines.
    compiled->jitStack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (compiled->jitStack != nullptr) {
      pcre2_jit_stack_assign(compiled->context, nullptr, compiled->jitStack);
    }
  }
  return Pattern(std::move(compiled), std::string(pattern));
}

int Pattern::captureCount() const { return m_compiled->captures; }

Result<std::optional<Match>> Pattern::find(std::string_view subject, std::size_t start) const {
  using Found = std::optional<Match>;
  if (start > subject.size()) return Found();
  const Compiled& c = *m_compiled;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(c.code, nullptr);
  if (data == nullptr) return Result<Found>::failure("out of memory while matching");
  const int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             start, PCRE2_NOTEMPTY, data, c.context);
  if (rc == PCRE2_ERROR_NOMATCH) {
    pcre2_match_data_free(data);
    return Found();
  }
  if (rc < 0) {
    std::string reason = pcre2Message(rc);
    pcre2_match_data_free(data);
    return Result<Found>::failure("pattern \"" + m_source + "\" could not be searched: " + reason);
  }
  // rc is one more than the highest-numbered group that took part.
  const int highest = rc - 1;
  if (highest > Match::kMaxGroups) {
    pcre2_match_data_free(data);
    return Found();
  }
  Match match;
  match.m_subject = subject;
  match.m_offsets.reserve(static_cast<std::size_t>(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  for (int i = 0; i < rc; ++i) {
    const PCRE2_SIZE b = ov[2 * i];
    const PCRE2_SIZE e = ov[2 * i + 1];
    if (b == PCRE2_UNSET) {
      match.m_offsets.emplace_back(std::string_view::npos, std::string_view::npos);
    } else {
      match.m_offsets.emplace_back(b, e);
    }
  }
  pcre2_match_data_free(data);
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
