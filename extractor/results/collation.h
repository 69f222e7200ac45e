#pragma once

// Linguistic ordering of list texts through ICU: tertiary strength, lower case before upper case
// where texts are otherwise equal ("alpha" < "Alpha" < "beta"). As in the word sort of the
// platform the lists come from, the hyphen and the apostrophe (U+002D, U+0027) are ignored at
// first ("cooa" < "co-op Market", "Oak Tree" < "O'Brien"); only texts that are equal without
// them are ordered by them: a text without them first ("coop" < "co-op"), otherwise by the texts
// as they are. Texts are compared through their sort keys, computed once, so each comparison is
// a byte comparison.

#include <memory>
#include <string>
#include <string_view>

#include "template/status.h"

struct UCollator;

namespace quor {

// The locale whose collation orders the list: the first set of LC_ALL, LC_COLLATE and LANG, with
// codeset and modifier dropped ("de_DE.UTF-8@euro" -> "de_DE"). "C", "POSIX" or nothing give ""
// (the root collation): ICU's POSIX tailoring would sort every capital before every small letter.
std::string userCollationLocale();

class Collation {
 public:
  // Opens the collator of locale ("" for root); an unknown locale falls back as ICU does
  // (finally to root). Fails only when ICU cannot open any collator.
  static Result<Collation> open(const std::string& locale);

  Collation(Collation&&) noexcept;
  Collation& operator=(Collation&&) noexcept;
  ~Collation();

  // The sort key of a UTF-8 text (ill-formed bytes compare as U+FFFD), written to key. Two
  // texts compare as their keys do under memcmp-then-length order.
  void sortKey(std::string_view utf8, std::string& key) const;
  std::string sortKey(std::string_view utf8) const;

  // <0, 0, >0 as a orders before, equal to, or after b.
  int compare(std::string_view a, std::string_view b) const;

 private:
  struct Closer {
    void operator()(UCollator* c) const;
  };
  explicit Collation(UCollator* c) : m_collator(c) {}
  // ICU's own key and comparison, hyphens and apostrophes weighed as ICU weighs them.
  void icuSortKey(std::string_view utf8, std::string& key) const;
  int icuCompare(std::string_view a, std::string_view b) const;
  std::unique_ptr<UCollator, Closer> m_collator;
};

}  // namespace quor
