/*
 * Picks and clicks the next-page element from the candidates the document lists. TurnToNextPage
 * lists the candidates, with extra look-ahead elements for the delayed link rule.
 * pickNextPageElement then walks them and tests each against the alternatives through
 * MatchesNextPageRule. delayedTarget moves the click from a marker to the link that follows it.
 */
#include "extractor/capture/next_page.h"

#include <vector>

#include "extractor/engine/phone_toggle.h"
#include "template/text.h"

namespace quor {
namespace {

// With the delay flag, how many elements after the matching one are searched for a link.
constexpr std::size_t kDelayLookAhead = 3;

bool isA(const NextPageCandidate& element) { return asciiUpper(element.tagName) == "A"; }

// The index of the element to click for a match at index i: the match itself, or with the link
// rule's delay the first A element among the next kDelayLookAhead elements of the document.
std::size_t delayedTarget(const std::vector<NextPageCandidate>& all, std::size_t i) {
  // The look-ahead counts document positions, not list indices. For example, a marker at position
  // 10 with following entries at positions 11, 12 and 14 checks 11 and 12 only, and stops at 14.
  for (std::size_t j = i + 1;
       j < all.size() && all[j].position <= all[i].position + kDelayLookAhead; ++j) {
    if (isA(all[j])) return j;
  }
  // When no A element follows within reach, the marker itself is clicked.
  return i;
}

}  // namespace

bool MatchesNextPageRule(std::string_view alternative, const NextPageCandidate& element,
                         std::string_view type, bool linkRule) {
  const std::string alt = asciiLower(alternative);
  // Here the type is compared with its case, unlike the types below. A type differing from
  // kNextPageByLink only in case falls through to those checks instead.
  if (linkRule && type == kNextPageByLink) return asciiLower(element.className) == alt;
  const std::string t = asciiLower(type);
  if (t == "nextpagebytitle") return asciiLower(element.title) == alt;
  if (t == "nextpagebyid") return asciiLower(element.id) == alt;
  if (t == "nextpagebyclass") return asciiLower(element.className) == alt;
  if (t == "nextpagebyimage") {
    // An empty alternative is refused because find on an empty string succeeds at offset 0 and
    // would match every element.
    return !alt.empty() && asciiLower(element.outerHtml).find(alt) != std::string::npos;
  }
  if (t == "nextpagebytext") return asciiLower(element.innerText) == alt;
  return false;
}

std::size_t nextPageLookAhead(const NextPageRule& rule) {
  return rule.delay && rule.type == kNextPageByLink ? kDelayLookAhead : 0;
}

std::optional<NextPagePick> pickNextPageElement(const std::vector<NextPageCandidate>& all,
                                                const NextPageRule& rule) {
  if (rule.pattern.empty()) return std::nullopt;
  const std::vector<std::string> alternatives = splitDelimitedText(rule.pattern);
  const bool linkRule = rule.delay && rule.type == kNextPageByLink;
  // Walking from the end makes the last matching element in the document win. For each element the
  // alternatives are tried in pattern order, so document position outweighs the order of the
  // alternatives.
  for (std::size_t i = all.size(); i-- > 0;) {
    const NextPageCandidate& element = all[i];
    // Elements listed only because they follow a candidate are not candidates themselves.
    if (!isNextPageCandidateTag(element.tagName, rule.linkType)) continue;
    for (const std::string& alternative : alternatives) {
      if (!MatchesNextPageRule(alternative, element, rule.type, linkRule)) continue;
      return NextPagePick{i, linkRule ? delayedTarget(all, i) : i, alternative};
    }
  }
  return std::nullopt;
}

std::string nextPageDebugLine(const NextPagePick& pick, const std::vector<NextPageCandidate>& all,
                              const NextPageRule& rule) {
  return pick.alternative + " = " + all[pick.matched].title + " = " + rule.type;
}

Result<bool> TurnToNextPage(Browser& browser, const NextPageRule& rule, CaptureHost& host) {
  // These checks come before the document is read, so an empty rule lists no elements and clicks
  // nothing.
  if (rule.pattern.empty()) return false;
  if (splitDelimitedText(rule.pattern).empty()) return false;
  Document* document = browser.document();
  if (document == nullptr) return false;

  Result<std::vector<NextPageCandidate>> listed =
      document->nextPageCandidates(rule.linkType, nextPageLookAhead(rule));
  if (!listed) {
    return Result<bool>::failure("Could not list the elements of the page: " +
                                 listed.status().message());
  }
  const std::vector<NextPageCandidate>& all = listed.value();
  const std::optional<NextPagePick> pick = pickNextPageElement(all, rule);
  // No match is a normal false, not a failure, so the chain can report that nothing matched.
  if (!pick) return false;
  // The debug line is written before the click, so it is already in the pane when the click fails.
  host.appendDebugLine(nextPageDebugLine(*pick, all, rule));
  const NextPageCandidate& target = all[pick->clicked];
  if (Status clicked = document->click(target.handle); !clicked) {
    return Result<bool>::failure("Could not click the next-page element: " + clicked.message());
  }
  // The href is shown only after a successful click, and only for an A element; an element of
  // rule.linkType's tag leaves panel 4 as it was.
  if (isA(target)) host.setStatusText(kNextPageLinkPanel, target.href);
  return true;
}

}  // namespace quor
