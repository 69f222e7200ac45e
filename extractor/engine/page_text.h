#pragma once

// Page text: the shown document as text lines, one per element that carries a short text, each
// led by the element's signature, so that a template's tag patterns find the lines that hold
// each field's value.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "browser/document.h"
#include "template/status.h"

namespace quor {

// The first line of every page text.
inline constexpr char kPageTextFirstLine[] = "Key?";
// Longest inner text (in UTF-16 code units) that makes a line of its own.
inline constexpr std::size_t kMaxLineTextUnits = 254;
// Longest anchor markup (in UTF-16 code units) that makes an "OH: " line.
inline constexpr std::size_t kMaxAnchorHtmlUnits = 2048;

// The element's tag name as reported, its id and its class name, run together.
std::string ElementSignature(const ElementData& element);

// The page text of the document: "Key?" and then, for every element inside the body in
// document order,
//   an anchor (tag A):  signature + "OH: " + outer HTML, then signature + "IT: " + inner text
//                       when that has at most 254 units; nothing when its inner text or markup
//                       is empty, one or two blanks, or its markup is over 2048 units;
//   any other element:  signature + ": " + inner text; nothing when the text is empty, one or
//                       two blanks, or over 254 units.
// Every text passes through FlattenLineBreaks; every line ends with CR LF, the last too.
// Fails, giving no partial text, when the document has no body or is not HTML.
Result<std::string> GetValidHTML(Document& document);

// One element line of a page text, split at its first ": ".
struct PageTextLine {
  std::string_view signature;  // not empty
  std::string_view value;
};
// The element lines of a page text in order, after its first line; a line without ": " after a
// non-empty signature is left out. The views point into pageText.
std::vector<PageTextLine> pageTextLines(std::string_view pageText);

}  // namespace quor
