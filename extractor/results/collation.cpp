/*
 * Orders UTF-8 texts with an ICU collator set to tertiary strength and lower case first, either by
 * comparing two texts directly or through sort keys that compare as the texts do.
 * userCollationLocale picks the locale from the environment, and open builds the collator for it.
 * Both compare and sortKey first weigh texts with hyphens and apostrophes removed, then put a text
 * lacking them before one that has them, and only then use ICU on the texts as they are. sortKey
 * encodes that order in one key: the stripped text's key, a zero byte, then the whole text's key.
 * icuSortKey converts to UTF-16 on a stack buffer and moves to the heap only for long texts.
 */
#include "extractor/results/collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace quor {

namespace {

// An empty value counts as unset, so LC_ALL set to "" falls through to LC_COLLATE; with none of
// the three set the result is "", the root collation.
std::string localeFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// The characters the word sort ignores at first.
bool isWordSortIgnorable(char c) { return c == '-' || c == '\''; }

bool hasWordSortIgnorable(std::string_view text) {
  return std::any_of(text.begin(), text.end(), isWordSortIgnorable);
}

std::string withoutWordSortIgnorables(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (!isWordSortIgnorable(c)) out += c;
  }
  return out;
}

}  // namespace

std::string userCollationLocale() {
  std::string locale = localeFromEnvironment();
  // "de_DE.UTF-8@euro" cuts at index 5 to "de_DE"; "C.UTF-8" becomes "C" and so gives "" below.
  const std::size_t cut = locale.find_first_of(".@");
  if (cut != std::string::npos) locale.resize(cut);
  if (locale == "C" || locale == "POSIX") return {};
  return locale;
}

void Collation::Closer::operator()(UCollator* c) const { ucol_close(c); }

Result<Collation> Collation::open(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status) || c == nullptr) {
    return Result<Collation>::failure(std::string("cannot open the collator for locale \"") +
                                      locale + "\": " + u_errorName(status));
  }
  // Wrapped before setup, so the collator is also closed on the failure return below.
  Collation collation(c);
  ucol_setStrength(c, UCOL_TERTIARY);
  // status may still hold a warning from ucol_open, which U_FAILURE does not count as a failure.
  ucol_setAttribute(c, UCOL_CASE_FIRST, UCOL_LOWER_FIRST, &status);
  if (U_FAILURE(status)) {
    return Result<Collation>::failure(std::string("cannot set up the collator: ") +
                                      u_errorName(status));
  }
  return collation;
}

Collation::Collation(Collation&&) noexcept = default;
Collation& Collation::operator=(Collation&&) noexcept = default;
Collation::~Collation() = default;

void Collation::sortKey(std::string_view utf8, std::string& key) const {
  // The common case: the key is ICU's alone, the same order compare gives through icuCompare.
  if (!hasWordSortIgnorable(utf8)) {
    icuSortKey(utf8, key);
    return;
  }
  // The key of the text without hyphens and apostrophes, a zero byte, and the key of the text
  // itself. ICU keys hold no zero byte, so the first part decides wherever it differs, and a
  // text without those characters, whose key is the first part alone, orders before the texts
  // that equal it once they are removed.
  icuSortKey(withoutWordSortIgnorables(utf8), key);
  // A separate string is needed, since icuSortKey overwrites the whole string it is given.
  std::string whole;
  icuSortKey(utf8, whole);
  key += '\0';
  key += whole;
}

void Collation::icuSortKey(std::string_view utf8, std::string& key) const {
  // Most texts are short; convert them on the stack.
  UChar stackBuffer[256];
  std::u16string heapBuffer;
  UChar* text = stackBuffer;
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // On overflow ICU still reports in length the number of UTF-16 units needed, which sizes the
  // heap buffer for the second call; no terminating NUL is needed because the length is passed
  // explicitly.
  u_strFromUTF8WithSub(text, 256, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                       nullptr, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    heapBuffer.resize(static_cast<std::size_t>(length));
    text = heapBuffer.data();
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text, length, &length, utf8.data(), static_cast<int32_t>(utf8.size()),
                         0xFFFD, nullptr, &status);
  }
  // A failed conversion is keyed as the empty text.
  if (U_FAILURE(status)) length = 0;

  // At least 64 bytes, so short texts take one ucol_getSortKey call; a reused key that is already
  // larger keeps its size. ucol_getSortKey returns the full length needed, terminating zero
  // included, so a larger result means a second call into a resized key.
  if (key.size() < 64) key.resize(64);
  int32_t needed =
      ucol_getSortKey(m_collator.get(), text, length, reinterpret_cast<uint8_t*>(key.data()),
                      static_cast<int32_t>(key.size()));
  if (static_cast<std::size_t>(needed) > key.size()) {
    key.resize(static_cast<std::size_t>(needed));
    needed = ucol_getSortKey(m_collator.get(), text, length, reinterpret_cast<uint8_t*>(key.data()),
                             static_cast<int32_t>(key.size()));
  }
  // Drop the terminating zero byte: the length comparison does its work.
  key.resize(needed > 0 ? static_cast<std::size_t>(needed) - 1 : 0);
}

std::string Collation::sortKey(std::string_view utf8) const {
  std::string key;
  sortKey(utf8, key);
  return key;
}

int Collation::icuCompare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      ucol_strcollUTF8(m_collator.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                       static_cast<int32_t>(b.size()), &status);
  // ICU's three results become -1, 0 and 1.
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// Mirrors sortKey: "coop" vs "co-op" strip to equal texts and only b has a hyphen, so -1; "co-op"
// vs "coop-" both have one, so ICU decides on the texts as they are.
int Collation::compare(std::string_view a, std::string_view b) const {
  const bool aHas = hasWordSortIgnorable(a);
  const bool bHas = hasWordSortIgnorable(b);
  if (!aHas && !bHas) return icuCompare(a, b);
  const std::string aWithout = aHas ? withoutWordSortIgnorables(a) : std::string(a);
  const std::string bWithout = bHas ? withoutWordSortIgnorables(b) : std::string(b);
  if (const int r = icuCompare(aWithout, bWithout); r != 0) return r;
  if (aHas != bHas) return aHas ? 1 : -1;
  return icuCompare(a, b);
}

}  // namespace quor
