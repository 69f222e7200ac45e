#pragma once

// Plain data read from a page in one call per operation. A backend reached by script (Chromium)
// answers each of these with one round trip; the static backend fills them from its parsed tree.
// Nothing here refers to a live object: an ElementHandle only names an element of the page that
// was shown when the snapshot was taken, and a click through a handle of an older page fails
// instead of clicking something else.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quor {

// Names one element of one shown page. `page` tells the shown documents apart (it changes
// whenever another document is shown, also when a document is rewritten); `index` names the
// element within that page as the backend that issued the handle numbers it. Only that backend
// interprets a handle; 0 is never a page, so a default handle clicks nothing.
struct ElementHandle {
  std::uint64_t page = 0;
  std::uint32_t index = 0;
  bool operator==(const ElementHandle&) const = default;
};

// How much text a snapshot carries per element, in UTF-16 code units. A text or markup longer
// than its cap is left out (nullopt), never cut, so a reader can tell "too long" from "empty".
struct SnapshotCaps {
  std::size_t innerTextUnits = 254;
  std::size_t linkHtmlUnits = 2048;
  // False when the reader needs no link addresses (page text): a backend that resolves them
  // itself may then leave ElementData::href empty.
  bool hrefs = true;
};

// One element as the page text reads it.
struct ElementData {
  ElementHandle handle;
  std::string tagName;  // upper case for HTML elements ("A", "TD")
  std::string id;
  std::string className;
  std::string title;
  // The rendered text (line breaks as CR LF), when it fits caps.innerTextUnits.
  std::optional<std::string> innerText;
  // For A elements only (the tag name "A" in any case, an SVG "a" too, with or without href):
  // the outer HTML when it fits caps.linkHtmlUnits.
  std::optional<std::string> outerHtml;
  // For links (A, AREA with an href): the href resolved against the document's base address.
  std::string href;
};

// Every element inside the body in document order, the body itself excluded.
struct BodySnapshot {
  std::vector<ElementData> elements;
};

// An element the next-page rules may pick: every A element, every element whose tag is the
// rule's link type, and the elements that follow them closely (the link rule's delay looks a few
// elements ahead). Texts are whole: a rule compares them in full. href as in ElementData.
struct NextPageCandidate {
  ElementHandle handle;
  std::size_t position = 0;  // index among all elements of the document, in document order
  std::string tagName;
  std::string id;
  std::string className;
  std::string title;
  std::string innerText;
  std::string outerHtml;
  std::string href;
};

// A link (A or AREA with an href) and its rendered text, in document order.
struct LinkData {
  ElementHandle handle;
  std::string innerText;
  std::string href;
};

}  // namespace quor
