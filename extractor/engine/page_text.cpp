#include "extractor/engine/page_text.h"

#include <optional>
#include <string_view>

#include "template/text.h"

namespace quor {
namespace {

constexpr char kCrLf[] = "\r\n";

// Texts that count as no text at all.
bool isBlank(std::string_view text) { return text.empty() || text == " " || text == "  "; }

bool isAnchorTag(std::string_view tagName) {
  return tagName.size() == 1 && (tagName[0] == 'A' || tagName[0] == 'a');
}

// Appends text as FlattenLineBreaks gives it, in runs rather than a character at a time.
void appendFlattened(std::string& out, std::string_view text) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    out.append(text.data() + runStart, i - runStart);
    out.append(kLineBreakDot);
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

// One line: the element's signature, the prefix, the flattened text, CR LF.
void appendLine(std::string& out, const ElementData& element, std::string_view prefix,
                std::string_view text) {
  out.append(element.tagName).append(element.id).append(element.className);
  out.append(prefix);
  appendFlattened(out, text);
  out.append(kCrLf);
}

// The element's lines: none for an element without text, "OH: " and "IT: " for a link.
void appendElementLines(std::string& out, const ElementData& element) {
  const std::optional<std::string>& text = element.innerText;
  if (isAnchorTag(element.tagName)) {
    // An inner text too long for an "IT: " line still shows in the "OH: " line, so only a short
    // one is needed whole.
    if (text && isBlank(*text)) return;
    const std::optional<std::string>& html = element.outerHtml;
    if (!html || isBlank(*html)) return;
    appendLine(out, element, "OH: ", *html);
    if (text) appendLine(out, element, "IT: ", *text);
    return;
  }
  if (!text || isBlank(*text)) return;
  appendLine(out, element, ": ", *text);
}

}  // namespace

std::string ElementSignature(const ElementData& element) {
  std::string signature;
  signature.reserve(element.tagName.size() + element.id.size() + element.className.size());
  signature.append(element.tagName).append(element.id).append(element.className);
  return signature;
}

Result<std::string> GetValidHTML(Document& document) {
  std::string out(kPageTextFirstLine);
  out.append(kCrLf);
  std::size_t written = 0;
  bool sized = false;
  const Status status = document.forEachBodyElement(
      SnapshotCaps{kMaxLineTextUnits, kMaxAnchorHtmlUnits, false},
      [&](const ElementData& element, std::size_t toCome) {
        appendElementLines(out, element);
        ++written;
        // Once a sixteenth of the elements are written, room for all of them as judged from
        // those: grown by doubling, a long page's text would be held twice over for a moment.
        // Room not written to takes no memory.
        if (!sized && written * 16 >= written + toCome) {
          sized = true;
          out.reserve(out.size() + out.size() / written * toCome / 4 * 5);
        }
      });
  if (!status) return status;
  return out;
}

std::vector<PageTextLine> pageTextLines(std::string_view pageText) {
  std::vector<PageTextLine> lines;
  std::size_t pos = 0;
  bool first = true;  // "Key?"
  while (pos < pageText.size()) {
    std::size_t end = pageText.find("\r\n", pos);
    if (end == std::string_view::npos) end = pageText.size();
    const std::string_view line = pageText.substr(pos, end - pos);
    pos = end + 2;
    if (first) {
      first = false;
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) continue;
    lines.push_back({line.substr(0, colon), line.substr(colon + 2)});
  }
  return lines;
}

}  // namespace quor
