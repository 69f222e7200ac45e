#pragma once

// A starting template for a result page: finds the repeating record in the page text (the line
// signature that recurs with the same lines after it each time, and whose records carry the most
// text), takes the lines most records share as fields, guesses how each is cleaned from its
// values, and picks the page's next-page link.

#include <string>
#include <string_view>
#include <vector>

#include "browser/snapshot.h"
#include "template/template.h"

namespace quor {

struct SuggestedField {
  TemplateField field;
  // How many records hold a line of this field, and the value of the first one.
  int records = 0;
  std::string sample;
};

struct Suggestion {
  // Field 0 starts each record.
  std::vector<SuggestedField> fields;
  // Occurrences of field 0's signature: the records record matching will cut.
  int records = 0;
  // The next-page rule seen on the page (empty type and pattern when none), and the text of the
  // element it picks.
  std::string nextPageType;
  std::string nextPagePattern;
  std::string nextPageText;
};

// The suggestion for a page, from its page text (as GetValidHTML makes it) and its next-page
// candidates (as Document::nextPageCandidates lists them without a link type). No fields when no
// signature recurs on the page.
Suggestion suggestTemplate(std::string_view pageText,
                           const std::vector<NextPageCandidate>& candidates);

// The next-page rule for the page: an A element whose text reads as "next" in one of several
// languages (whole text, or a short text holding such a word), else one whose id or class says
// "next". Sets the type, pattern (as a file value: patternValueFor) and text; leaves them empty
// when none is found.
void suggestNextPage(const std::vector<NextPageCandidate>& candidates, Suggestion& suggestion);

// The suggestion as a template: fields, start address, author and next-page rule.
ExtractionTemplate toTemplate(const Suggestion& suggestion, const std::string& sourceUrl);

// A tag that matches exactly this signature: the characters a regular expression reads as syntax
// are escaped. Empty when the signature holds "*", which a tag cannot escape.
std::string tagForSignature(std::string_view signature);

}  // namespace quor
