/*
 * Turns a body snapshot of a browser document into numbered field-grid rows, and supplies the
 * small texts and the preview page the authoring window shows around them. SetDataFieldsInGrid
 * reads the body once, maps the backend's wording of two failures onto the grid's own error texts,
 * and walks the elements in order, giving a link two rows (a markup sample and its inner text) and
 * any other element one. The other functions stand alone: status texts that count in UTF-16 units,
 * the kind of a row's Options text, the fixed drop-down entries, a test for a usable text
 * selection, and the preview template whose placeholder previewPage fills.
 */
#include "authoring/core/field_candidates.h"

#include <optional>

#include "extractor/engine/page_text.h"
#include "template/text.h"
#include "template/utf16.h"

namespace quor::authoring {
namespace {

// Texts that count as no text at all.
bool isBlank(std::string_view text) { return text.empty() || text == " " || text == "  "; }

// Only a one-letter tag name counts, so "ABBR" or "AREA" are not links.
bool isLinkTag(std::string_view tagName) {
  return tagName.size() == 1 && (tagName[0] == 'A' || tagName[0] == 'a');
}

// The link's markup without its first 3 and last 4 UTF-16 units ("<A " and "</A>"); empty when
// it has at most 7.
std::string linkMarkupSample(std::string_view outerHtml) {
  // Counting and cutting in UTF-16 units through utf16Prefix never splits a multi-byte character;
  // e.g. "<A href=x>go</A>" is 16 units, front is 3 bytes, and the 9 units kept give "href=x>go".
  const std::size_t units = utf16Length(outerHtml);
  // Seven or fewer units leave nothing between the two cut ends, and units - 7 would wrap around
  // below zero.
  if (units <= 7) return {};
  const std::size_t front = utf16Prefix(outerHtml, 3).size();
  const std::size_t keep = utf16Prefix(outerHtml.substr(front), units - 7).size();
  return std::string(outerHtml.substr(front, keep));
}

// The backends word a document without a body, or one that is not HTML, each in their own way;
// the grid reports the two with its own texts.
Status gridError(const Status& status) {
  // Lowering first lets the searches match whatever case a backend uses.
  const std::string text = asciiLower(status.message());
  if (text.find("not an html document") != std::string::npos) {
    return Status::error(kInvalidHtmlDocument);
  }
  if (text.find("no body") != std::string::npos) return Status::error(kNoBodyElement);
  // Any other failure passes through with the backend's own message.
  return status;
}

}  // namespace

Result<std::vector<FieldCandidate>> SetDataFieldsInGrid(Document* document) {
  // A null document is reported as invalid HTML.
  if (document == nullptr) return Status::error(kInvalidHtmlDocument);
  const Result<BodySnapshot> snapshot =
      document->bodySnapshot(SnapshotCaps{kMaxFieldTextUnits, kMaxFieldTextUnits, false});
  if (!snapshot) return gridError(snapshot.status());
  std::vector<FieldCandidate> rows;
  // One counter for both kinds of row, so numbers follow push order: a link takes two consecutive
  // numbers.
  int number = 0;
  for (const ElementData& element : snapshot->elements) {
    const std::optional<std::string>& text = element.innerText;
    if (isLinkTag(element.tagName)) {
      // A link's text is never longer than its markup but for rendering quirks (text-transform);
      // one that does not fit the cap has no text to show, and makes no rows.
      if (!text || isBlank(*text)) continue;
      const std::optional<std::string>& html = element.outerHtml;
      if (!html || isBlank(*html)) continue;
      // The signature is made once and shared by both of the link's rows.
      const std::string signature = ElementSignature(element);
      // The markup row is pushed first, so a link as the first element gives "OH" number 1 and
      // "IT" number 2.
      rows.push_back({++number, signature + "OH", kSingleExtraction, linkMarkupSample(*html)});
      // Unlike other elements, a link's inner text keeps its line breaks.
      rows.push_back({++number, signature + "IT", kSingleExtraction, *text});
      continue;
    }
    if (!text || isBlank(*text)) continue;
    // Line breaks are flattened so the sample fits one grid cell.
    rows.push_back(
        {++number, ElementSignature(element), kSingleExtraction, FlattenLineBreaks(*text)});
  }
  return rows;
}

// The count is what the caller passes, usually the number of rows returned.
std::string usefulFieldsText(std::size_t count) {
  return "Useful fields: " + std::to_string(count);
}

// Counts UTF-16 units, not bytes: "é" adds 1 though it takes 2 bytes.
std::string charactersText(std::string_view paneText) {
  return "Characters: " + std::to_string(utf16Length(paneText));
}

// E.g. "Single Extraction" gives "S", "Email mask" gives "E", and "Next Page by Class" comes back
// whole.
std::string FieldRowKind(std::string_view options) {
  if (options.empty()) return "S";
  if (options.front() == 'N') return std::string(options);
  std::size_t length = 1;
  // length starts at 1 and is handed to decodeUtf8At, so a multi-byte first character is returned
  // whole rather than cut to its first byte.
  decodeUtf8At(options, 0, length);
  return std::string(options.substr(0, length));
}

const std::vector<std::string>& fieldOptionEntries() {
  // A function-local static: built once on first call, and every caller gets the same vector.
  static const std::vector<std::string> kEntries = {
      "Single extraction", "Multiple extraction", "Next Page by ID", "Next Page by Class",
      "Next Page by Text", "Next Page by Title",  "Email mask",      "HTTP mask",
      "Phone Number",      "Capitalize field",    "Toggle Phone",
  };
  return kEntries;
}

bool HasTextSelection(Document* document) {
  if (document == nullptr) return false;
  // Only the exact type "Text" counts; any other selection type is rejected before its text is
  // read.
  if (document->selectionType() != "Text") return false;
  const std::string text = document->selectionText();
  for (const char c : text) {
    // The cast keeps UTF-8 bytes above 127 positive, so they count as visible; a selection made
    // only of spaces, tabs or line breaks gives false.
    if (static_cast<unsigned char>(c) > 32) return true;
  }
  return false;
}

std::string PreviewTemplate(std::string_view homePage) {
  std::string site(homePage);
  if (const std::size_t scheme = site.find("://"); scheme != std::string::npos) {
    site.erase(0, scheme + 3);
  }
  while (!site.empty() && site.back() == '/') site.pop_back();
  const std::string home(homePage);
  const std::string link = "<a href=\"" + home + "\" target=\"_blank\">" + site + "</a>";
  // Each entry becomes one CR LF ended line; the two leading empty entries make the page start
  // with two blank lines.
  const char* const lines[] = {
      "",
      "",
      "<html>",
      "<head>",
      "<style type=\"text/css\" media=\"screen\">",
      ".row {",
      "  display: table-row;",
      "  margin: 10;",
      "  padding: 3;",
      "}",
      ".Tableleft {",
      "  align:left;",
      "  margin: 0;",
      "  padding: 0;",
      "  text-align: left;",
      "}",
      ".cell {",
      "  width: 90%;",
      "  display: table-cell;",
      "  vertical-align: middle;",
      "  margin: 5;",
      "  padding: 5;",
      "}",
      "#global11 {",
      "  text-align: left;",
      "  position:relative;",
      "  left: 50x;",
      "  top: 25px;",
      "  margin-top: 25px;",
      "  margin-left: 50px;",
      "  border: 2px blue;",
      "  border-style:dotted;",
      "  width: 90%;",
      "  padding: 10px;",
      "}",
      "#global {",
      "  text-align: center;",
      "  position:relative;",
      "  left: 50x;",
      "  top: 25px;",
      "  margin-top: 25px;",
      "  margin-left: 50px;",
      "  border: 2px solid #000;",
      "  width: 90%;",
      "}",
      "* html .row, * html .cell {",
      "  display: inline-block;",
      "}",
      "td {",
      "  vertical-align: middle;",
      "}",
      "body {",
      "  font-family: sans-serif;",
      "}",
      "p {",
      "  font-size: 10px;",
      "}",
      "h2 {",
      "  font-size: 24px;",
      "  font-style: bold;",
      "}",
      "input.btn {",
      "  color:#050;",
      "  font: small 'trebuchet ms',helvetica,sans-serif;",
      "}",
      "</style>",
      "</head>",
      "",
      "<body>",
      "",
      "<form>",
      "<input type=\"BUTTON\" class=\"btn\" value=\"Go Back...\" onclick=\"history.go(-1)\">",
      "</form>",
      "",
      "<div id=\"global11\">",
      "<span class=\"row\">",
      kDatalinePlaceholder,
      "</span>",
      "</div>",
      "",
      "&nbsp;<br>",
      "&nbsp;<br>",
      "&nbsp;<br>",
      "",
      "<p>",
      "Looking for more data-mining products? Visit our web site:",
      "@LINK@",
      "</p>",
      "",
      "<div align=\"center\">",
      "<iframe src=\"@HOME@\" width=\"800\" height=\"400\" scrolling=\"Auto\" frameborder=\"0\">",
      "<p>",
      "@LINK@",
      "</p>",
      "</iframe>",
      "</div>",
      "",
      "&nbsp;<br>",
      "</body>",
      "</html>",
  };
  std::string text;
  for (const char* line : lines) {
    const std::string_view l(line);
    // Only a line that is exactly "@LINK@" is replaced; the template has two.
    if (l == "@LINK@") {
      text += link;
    } else if (l.starts_with("<iframe src=\"@HOME@\"")) {
      // 20 is the length of the matched prefix, so the frame's remaining attributes follow the
      // real address unchanged.
      text += "<iframe src=\"" + home + "\"" + std::string(l.substr(20));
    } else {
      // The placeholder line passes through as is, for previewPage to replace.
      text += l;
    }
    // Every line, the last included, ends in CR LF.
    text += "\r\n";
  }
  return text;
}

std::string previewPage(std::string_view selectionHtml, std::string_view homePage) {
  std::string page = PreviewTemplate(homePage);
  // Only the first placeholder is replaced; a page without one is returned as the bare template.
  const std::size_t at = page.find(kDatalinePlaceholder);
  if (at != std::string::npos) {
    page.replace(at, std::string_view(kDatalinePlaceholder).size(), selectionHtml);
  }
  return page;
}

}  // namespace quor::authoring
