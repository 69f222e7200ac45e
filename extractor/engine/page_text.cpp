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

void appendLine(std::string& out, std::string_view signature, std::string_view prefix,
                std::string_view text) {
  out.append(signature);
  out.append(prefix);
  out.append(FlattenLineBreaks(text));
  out.append(kCrLf);
}

}  // namespace

std::string ElementSignature(const Element& element) {
  return element.tagName() + element.id() + element.className();
}

Result<std::string> GetValidHTML(Document& document) {
  Result<ElementList> elements = document.bodyElements();
  if (!elements) return elements.status();
  std::string out(kPageTextFirstLine);
  out.append(kCrLf);
  const std::size_t count = elements->size();
  for (std::size_t i = 0; i < count; ++i) {
    const Element& element = *(*elements)[i];
    const std::string tagName = element.tagName();
    if (isAnchorTag(tagName)) {
      // An inner text too long for an "IT: " line still shows in the "OH: " line, so only a
      // short one is needed whole.
      const std::optional<std::string> text = element.innerTextUpTo(kMaxLineTextUnits);
      if (text && isBlank(*text)) continue;
      const std::optional<std::string> html = element.outerHtmlUpTo(kMaxAnchorHtmlUnits);
      if (!html || isBlank(*html)) continue;
      const std::string signature = tagName + element.id() + element.className();
      appendLine(out, signature, "OH: ", *html);
      if (text) appendLine(out, signature, "IT: ", *text);
      continue;
    }
    const std::optional<std::string> text = element.innerTextUpTo(kMaxLineTextUnits);
    if (!text || isBlank(*text)) continue;
    appendLine(out, tagName + element.id() + element.className(), ": ", *text);
  }
  return out;
}

}  // namespace quor
