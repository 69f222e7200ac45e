#include "browser/document.h"

#include "template/utf16.h"

namespace quor {

std::optional<std::string> Element::innerTextUpTo(std::size_t maxUtf16Units) const {
  std::string text = innerText();
  if (utf16LongerThan(text, maxUtf16Units)) return std::nullopt;
  return text;
}

std::optional<std::string> Element::outerHtmlUpTo(std::size_t maxUtf16Units) const {
  std::string html = outerHtml();
  if (utf16LongerThan(html, maxUtf16Units)) return std::nullopt;
  return html;
}

Result<std::string> Document::documentHtml() {
  Result<ElementList> elements = allElements();
  if (!elements) return elements.status();
  if (elements->empty()) return std::string();
  return elements->front()->outerHtml();
}

}  // namespace quor
