#pragma once

// Why a next-page rule picked nothing: the elements of a page that come nearest to the rule, each
// with the reason it is near and the Pattern value that would pick it. Used where a template is
// checked against a page and where a chain of captures ends because nothing matched.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "browser/snapshot.h"
#include "extractor/capture/next_page.h"

namespace quor {

// How an element comes near to a rule, strongest first.
enum class Nearness {
  // The property equals the whole pattern, which blanks split into several alternatives
  // ("Next Page" under the pattern Next Page: the alternatives are Next and Page).
  kWholePattern,
  // The property equals an alternative (or the whole pattern) once letter case (any letter, not
  // only A-Z) and blanks (leading, trailing, runs, non-breaking spaces, line breaks) are set aside.
  kCaseOrBlanks,
  // The property holds an alternative as a word of a longer text ("Next »" for Next).
  kWordInside,
  // Another property than the rule's type equals an alternative: the rule names the wrong type
  // (or one that does not exist).
  kOtherType,
};

struct NearCandidate {
  NextPageCandidate element;
  Nearness nearness = Nearness::kWordInside;
  // Why it is near, for people: "its text is "Next Page", which the pattern's blank splits into
  // the alternatives Next and Page".
  std::string why;
  // The NextPage values that would pick this element: the Type and the Pattern as written in the
  // file (quoted so that the file reader and the alternative splitter leave one alternative equal
  // to the property, e.g. '"Next Page"'). Empty pattern when no single value picks it.
  std::string type;
  std::string pattern;
};

// The Pattern value, as written in a template file, that yields exactly one alternative equal to
// text: the text itself when it has no blank, "|" or control character and does not begin with a
// quote; otherwise the text in double quotes (inner ones doubled), and that in single quotes,
// since the file reader strips one pair of enclosing quotes ('"Next Page"'). Empty when the text
// is empty or holds a line break (no file value can carry it).
std::string patternValueFor(std::string_view text);

// The 'type' spelled as a next-page type that the finder knows ("NextPagebyText" for any case of
// "nextpagebytext"), or empty when it is none of them.
std::string knownNextPageType(std::string_view type);

// The candidates (as Document::nextPageCandidates lists them for rule.linkType, in document order)
// that come nearest to the rule without matching it, at most maxResults: strongest nearness
// first, and within one nearness the element the finder would meet first (the last in the
// document). Elements that read the same (tag, property and href) are given once. Elements that
// are not candidates themselves (listed only because they follow one) are ignored. Empty when
// the pattern is empty.
std::vector<NearCandidate> nearestNextPageCandidates(
    const std::vector<NextPageCandidate>& candidates, const NextPageRule& rule,
    std::size_t maxResults = 3);

}  // namespace quor
