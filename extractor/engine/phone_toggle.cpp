#include "extractor/engine/phone_toggle.h"

namespace quor {

Status CheckToggleTel(Browser& browser, std::string_view pattern, ToggleHost& host) {
  if (pattern.empty()) return Status::ok();
  host.setBusyCursor();
  const std::vector<std::string> words = splitDelimitedText(pattern);
  if (words.empty()) return Status::ok();

  Document* document = browser.document();
  if (document == nullptr) return Status::error("No page is shown to reveal phone numbers on.");
  Result<std::vector<LinkData>> links = document->links();
  if (!links)
    return Status::error("Could not read the links of the page: " + links.status().message());

  // Read once: links that the clicks add are not visited. A click on a link of a page that a
  // click replaced is refused by the document, and counts as a failed click.
  const std::vector<LinkData>& all = links.value();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const LinkData& link = all[k];
    for (const std::string& word : words) {
      if (link.innerText != word) continue;
      // The wait after a click may have shown another document: ask for the current one.
      document = browser.document();
      if (document == nullptr || !document->click(link.handle)) continue;
      (void)host.waitAfterToggle(static_cast<int>(k));
    }
  }
  return Status::ok();
}

}  // namespace quor
