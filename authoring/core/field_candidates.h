#pragma once

// The candidate fields of a page: the rows of the authoring window's field grid, and of
// `quor fields`. One function makes them, so that the window and the command line list the same
// candidates, built from the same element signatures the extractor's page text uses.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "browser/document.h"
#include "template/status.h"

namespace quor::authoring {

// The Options text every generated row starts with.
inline constexpr char kSingleExtraction[] = "Single Extraction";
// Longest inner text of an element, and longest markup of a link, that makes rows (UTF-16 code
// units).
inline constexpr std::size_t kMaxFieldTextUnits = 2048;
// The errors of a document that cannot be analysed.
inline constexpr char kInvalidHtmlDocument[] = "Invalid HTML document";
inline constexpr char kNoBodyElement[] = "Can't find <body> element";

// One row of the field grid.
struct FieldCandidate {
  int number = 0;       // 1 for the first row
  std::string tag;      // the element's signature; a link's ends in "OH" or "IT"
  std::string options;  // kSingleExtraction
  std::string sample;   // a sample value taken from the page
  bool operator==(const FieldCandidate&) const = default;
};

// The rows for every element inside the body, in document order, numbered from 1:
//   a link (tag name "A" in any case): two rows, signature + "OH" with its outer HTML less the
//     first 3 and the last 4 characters ("<A " and "</A>"), and signature + "IT" with its inner
//     text unchanged; none when its inner text or its markup is empty, one or two blanks, or
//     its markup is longer than 2048 units;
//   any other element: one row, signature with its inner text, each CR and each LF shown as a
//     middle dot; none when the text is empty, one or two blanks, or longer than 2048 units.
// Errors: kInvalidHtmlDocument for no document (nullptr) or one that is not HTML,
// kNoBodyElement when it has no body; any other failure of the read as the backend words it.
// The read is one snapshot of the page, so an error leaves no rows at all.
Result<std::vector<FieldCandidate>> SetDataFieldsInGrid(Document* document);

// "Useful fields: N", the status text after an analysis that gave `count` rows.
std::string usefulFieldsText(std::size_t count);

// "Characters: N", where N counts the source pane's text in UTF-16 code units, its line breaks
// included.
std::string charactersText(std::string_view paneText);

// The kind that "Create Current Extraction Mask" hands on for an Options text: the whole text
// when it begins with "N" (the "Next Page by ..." entries), else its first character; "S" for an
// empty text, which the grid never holds.
std::string FieldRowKind(std::string_view options);

// The eleven entries of the grid's Options drop-down, in the order it lists them.
const std::vector<std::string>& fieldOptionEntries();

// True when the document holds a text selection worth analysing on its own: a document, a
// selection of type "Text", and selected text that is not only characters of code 32 or less.
bool HasTextSelection(Document* document);

// The placeholder of the preview page that the selected HTML replaces.
inline constexpr char kDatalinePlaceholder[] = "%Dataline...%";

// The fixed preview page (each line followed by CR LF) whose maker paragraph and frame point at
// homePage, e.g. "https://quorpages.example.org".
std::string PreviewTemplate(std::string_view homePage);

// The preview page for a selection: PreviewTemplate with its first placeholder replaced by
// selectionHtml; the inserted text is not searched again.
std::string previewPage(std::string_view selectionHtml, std::string_view homePage);

}  // namespace quor::authoring
