#include "extractor/engine/phone_toggle.h"

#include <exception>

namespace quor {
Status CheckToggleTel(Browser& browser, std::string_view pattern, ToggleHost& host) {
  if (pattern.empty()) return Status::ok();
  host.setBusyCursor();
  const std::vector<std::string> words = splitDelimitedText(pattern);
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
