#include "extractor/engine/phone_toggle.h"

#include <exception>

namespace quor {
namespace {

bool isSeparatorBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

}  // namespace

std::vector<std::string> SplitDelimitedText(std::string_view text, std::size_t maxItems) {
  constexpr char kDelimiter = '|';
  constexpr char kQuote = '"';
  // A NUL ends the text, as it ends a C string.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);

  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto add = [&](std::string item) {
    if (items.size() < maxItems) items.push_back(std::move(item));
  };
  while (p < n && isSeparatorBlank(text[p])) ++p;
  while (p < n) {
    std::string item;
    if (text[p] == kQuote) {
      ++p;
      while (p < n) {
        if (text[p] == kQuote) {
          if (p + 1 < n && text[p + 1] == kQuote) {
            item.push_back(kQuote);
            p += 2;
            continue;
          }
          ++p;  // the closing quote
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      const std::size_t start = p;
      while (p < n && !isSeparatorBlank(text[p]) && text[p] != kDelimiter) ++p;
      item.assign(text.substr(start, p - start));
    }
    add(std::move(item));
    while (p < n && isSeparatorBlank(text[p])) ++p;
    if (p < n && text[p] == kDelimiter) {
      if (p + 1 == n) add(std::string());
      do {
        ++p;
      } while (p < n && isSeparatorBlank(text[p]));
    }
  }
  return items;
}

Status CheckToggleTel(Browser& browser, std::string_view pattern, ToggleHost& host) {
  if (pattern.empty()) return Status::ok();
  host.setBusyCursor();
  const std::vector<std::string> words = SplitDelimitedText(pattern);
  if (words.empty()) return Status::ok();

  Document* document = browser.document();
  if (document == nullptr) return Status::error("No page is shown to reveal phone numbers on.");
  Result<ElementList> links = document->links();
  if (!links)
    return Status::error("Could not read the links of the page: " + links.status().message());

  // Read once: links that the clicks add are not visited. The handles keep the elements alive
  // when a click replaces the page.
  const ElementList& all = links.value();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const ElementPtr& link = all[k];
    for (const std::string& word : words) {
      try {
        if (!link || link->innerText() != word) continue;
        if (!link->click().isOk()) continue;
        (void)host.waitAfterToggle(static_cast<int>(k));
      } catch (const std::exception&) {
        // A link that vanished or cannot be read or clicked: try the next word.
      }
    }
  }
  return Status::ok();
}

}  // namespace quor
