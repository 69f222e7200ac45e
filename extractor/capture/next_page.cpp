#include "extractor/capture/next_page.h"

#include <exception>
#include <vector>

#include "extractor/engine/phone_toggle.h"
#include "template/text.h"

namespace quor {
namespace {

constexpr int kStatusPanelLink = 4;
// With the delay flag, how many elements after the matching one are searched for a link.
constexpr std::size_t kDelayLookAhead = 3;

bool isA(const Element& element) { return asciiUpper(element.tagName()) == "A"; }

// The element to click for a match at index i: the match itself, or with the link rule's delay
// the first A element among the next kDelayLookAhead elements (unreadable ones are skipped).
const ElementPtr& delayedTarget(const ElementList& all, std::size_t i) {
  for (std::size_t j = i + 1; j < all.size() && j <= i + kDelayLookAhead; ++j) {
    try {
      if (all[j] && isA(*all[j])) return all[j];
    } catch (const std::exception&) {
    }
  }
  return all[i];
}

Result<bool> findAndClick(const ElementList& all, const std::vector<std::string>& alternatives,
                          const NextPageRule& rule, bool linkRule, CaptureHost& host);

}  // namespace

bool MatchesNextPageRule(std::string_view alternative, const Element& element,
                         std::string_view type, bool linkRule) {
  try {
    const std::string alt = asciiLower(alternative);
    if (linkRule && type == kNextPageByLink) {
      return asciiLower(element.className()) == alt;
    }
    const std::string t = asciiLower(type);
    if (t == "nextpagebytitle") return asciiLower(element.title()) == alt;
    if (t == "nextpagebyid") return asciiLower(element.id()) == alt;
    if (t == "nextpagebyclass") return asciiLower(element.className()) == alt;
    if (t == "nextpagebyimage") {
      return !alt.empty() && asciiLower(element.outerHtml()).find(alt) != std::string::npos;
    }
    if (t == "nextpagebytext") return asciiLower(element.innerText()) == alt;
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

Result<bool> TurnToNextPage(Browser& browser, const NextPageRule& rule, CaptureHost& host) {
  if (rule.pattern.empty()) return false;
  const std::vector<std::string> alternatives = splitDelimitedText(rule.pattern);
  if (alternatives.empty()) return false;
  Document* document = browser.document();
  if (document == nullptr) return false;

  Result<ElementList> listed = document->allElements();
  if (!listed) {
    return Result<bool>::failure("Could not list the elements of the page: " +
                                 listed.status().message());
  }
  const ElementList& all = listed.value();
  const bool linkRule = rule.delay && rule.type == kNextPageByLink;

  try {
    return findAndClick(all, alternatives, rule, linkRule, host);
  } catch (const std::exception& e) {
    return Result<bool>::failure(std::string("Could not search the page for its next page: ") +
                                 e.what());
  }
}

namespace {

Result<bool> findAndClick(const ElementList& all, const std::vector<std::string>& alternatives,
                          const NextPageRule& rule, bool linkRule, CaptureHost& host) {
  for (std::size_t i = all.size(); i-- > 0;) {
    if (!all[i]) continue;
    const Element& element = *all[i];
    const std::string tag = asciiUpper(element.tagName());
    if (tag != "A" && (rule.linkType.empty() || tag != rule.linkType)) continue;
    for (const std::string& alternative : alternatives) {
      if (!MatchesNextPageRule(alternative, element, rule.type, linkRule)) continue;
      std::string title;
      try {
        title = element.title();
      } catch (const std::exception&) {
      }
      host.appendDebugLine(alternative + " = " + title + " = " + rule.type);
      const ElementPtr& target = linkRule ? delayedTarget(all, i) : all[i];
      if (Status clicked = target->click(); !clicked) {
        return Result<bool>::failure("Could not click the next-page element: " + clicked.message());
      }
      if (isA(*target)) host.setStatusText(kStatusPanelLink, target->href());
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace quor
