#pragma once

// The next-page finder: finds the element that the template's next-page rule describes on the
// shown page and clicks it. It neither navigates by itself nor waits for the new page.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/document.h"
#include "extractor/capture/capture_host.h"
#include "template/status.h"
#include "template/template.h"

namespace quor {

// The template's next-page rule.
struct NextPageRule {
  // Alternatives (split as splitDelimitedText does); empty means no rule.
  std::string pattern;
  // Which property the alternatives are compared with; see MatchesNextPageRule.
  std::string type;
  // A tag name, in capitals, of elements examined besides A elements; empty admits A only.
  std::string linkType;
  // With the type kNextPageByLink: the matching element is a marker (such as the current page's
  // number in a pager, found by its class) and the first A element among the three elements that
  // follow it is clicked instead of it.
  bool delay = false;

  static NextPageRule fromTemplate(const ExtractionTemplate& tmpl) {
    return {tmpl.nextPagePattern, tmpl.nextPageType, tmpl.nextPageLinkType, tmpl.nextPageDelay};
  }
};

// The type that, together with the delay flag, finds a marker by its class and follows the link
// after it (compared with its case).
inline constexpr char kNextPageByLink[] = "NextPagebyLink";

// True when `element` satisfies `alternative` under `type` (type compared without regard to the
// case of A-Z):
//   nextpagebytitle / nextpagebyid / nextpagebyclass / nextpagebytext: the title, id, className
//     or innerText equals the alternative, both with A-Z folded to lower case;
//   nextpagebyimage: the alternative (A-Z folded) occurs in the folded outerHTML; an empty
//     alternative never matches;
//   any other type: never.
// When linkRule is set and the type is exactly kNextPageByLink, the className equals the
// alternative, both folded.
bool MatchesNextPageRule(std::string_view alternative, const NextPageCandidate& element,
                         std::string_view type, bool linkRule = false);

// What the finder picks on a page: the element that matched (index into the candidates), the
// alternative that matched it, and the element clicked (the matching one, or with the link rule's
// delay the A element after it).
struct NextPagePick {
  std::size_t matched = 0;
  std::size_t clicked = 0;
  std::string alternative;
};

// How many elements after each candidate the rule needs listed (Document::nextPageCandidates'
// lookAhead): kDelayLookAhead for the link rule with its delay, else 0.
std::size_t nextPageLookAhead(const NextPageRule& rule);

// The pick of TurnToNextPage among candidates listed for the rule, without clicking; nullopt
// when the pattern is empty or has no alternatives, or nothing matches.
std::optional<NextPagePick> pickNextPageElement(const std::vector<NextPageCandidate>& all,
                                                const NextPageRule& rule);

// The status bar panel that shows the address of a next-page link that was clicked.
inline constexpr int kNextPageLinkPanel = 4;

// The debug pane's line for a next-page click: "alternative = title = type".
std::string nextPageDebugLine(const NextPagePick& pick, const std::vector<NextPageCandidate>& all,
                              const NextPageRule& rule);

// Visits the shown document's elements from the last to the first; the first candidate (an A
// element, or one whose upper-cased tag equals rule.linkType) that matches one of the
// alternatives (tried in pattern order) is clicked, and true returned. On a click: appends
// "alternative = title = type" to the debug pane and, when the clicked element is an A element,
// shows its href in status panel 4. With rule.delay and the type kNextPageByLink, the element
// clicked is the first A among the three elements after the matching one (the matching one when
// none is an A); no other rule uses the delay flag. False, with nothing clicked or written, when
// the pattern is empty or has no alternatives, no document is shown, or nothing matches. Fails when
// the document's candidates cannot be read or the click fails.
Result<bool> TurnToNextPage(Browser& browser, const NextPageRule& rule, CaptureHost& host);

}  // namespace quor
