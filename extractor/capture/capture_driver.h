#pragma once

// The capture driver: one capture cycle turns the shown page into result rows (phone toggling,
// page text, record matching, row count); in automatic mode it then clicks the page's next-page
// control, waits for the new page and captures again, page after page. One driver serves both
// hosts: the extractor's window and the command line.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/document.h"
#include "extractor/capture/capture_host.h"
#include "extractor/capture/next_page.h"
#include "extractor/capture/next_page_diagnosis.h"
#include "extractor/engine/record_matcher.h"
#include "template/status.h"
#include "template/template.h"

namespace quor {

inline constexpr char kOpenTemplateFirst[] = "Open a QVT extraction template first!";
inline constexpr char kTogglingMarquee[] = "QuorPages toggling phone numbers...";
inline constexpr char kCollectingMarquee[] = "QuorPages collecting  D.A.T.A...";
inline constexpr char kWritingFlash[] = "Writing records to grid...";
inline constexpr char kNextPageFlash[] = " \u00A4\u00A4\u00A4 Next Page Found \u00A4\u00A4\u00A4";
inline constexpr char kPhoneFoundFlash[] = "Phone number found at link ";

struct CaptureOptions {
  // Longest wait for a page that a next-page or toggle click started; without one the driver
  // waits as long as the page takes (a person at the window can go back or stop it).
  std::optional<std::chrono::milliseconds> pageLoadTimeout;
  // Pause before each next-page click, for polite crawling. Zero: none.
  std::chrono::milliseconds delayBetweenPages{0};
  // Ends the chain after capturing a page whose address and text equal those of a page already
  // captured in the same chain. Meant for hosts whose pages run no scripts: there such a page
  // leads where the chain has been, and following it would loop forever.
  bool endOnRepeatedPage = false;
  // Treats a next page that came with an HTTP error status (400 and above) as a page that did
  // not load. Meant for hosts that show no page to a person, who would see the error page.
  bool failOnHttpError = false;
  // Called after each captured page, once its rows are in the sink and the host has been told
  // (pageCaptured), before the next-page click: pageNumber counts the chain's pages from 1, key is
  // pageKey of the page. A failure ends the chain with that error (the rows stay in the sink).
  std::function<Status(int pageNumber, const std::string& url, std::uint64_t key)> pageDone;
  // When no element matches the next-page rule, lists the page's candidates once more and keeps
  // up to this many that come nearest to the rule in the report (ChainReport::nearest), for a
  // host that tells its user why the chain ended. Zero: no second look at the page.
  int nearestCandidates = 0;
  // Called with each page's document once its text has been taken, before its rows are matched;
  // pageNumber is the number the page gets when it is captured. The host's moment to read the
  // page itself: with loadNextPageWhileMatching the browser may already show the next page.
  std::function<void(int pageNumber, Document& document)> pageRead;
  // Loads the next page on a second core while this page is read and its rows are stored: once
  // the page has been taken from the browser, its next-page control is clicked and the load runs
  // on a worker thread, while the driver's thread takes the page text from the page's document,
  // matches the rows into the sink, tells the host (displaycount, pageCaptured) and runs
  // pageDone. The click's debug line and status text come at their usual place after those, so
  // the host sees the same calls in the same order and the rows come in the same order. Done
  // only where the chain turns the page anyway: automatic mode predicted on by
  // autoModeAfterPage, no delay between pages, and (endOnRepeatedPage) a page at an address not
  // captured before in the chain, which can repeat none. When the chain ends there all the same
  // (an error, automatic mode switched off meanwhile), it ends as it would have and the load is
  // dropped: that page was requested once more than needed.
  // REQUIRES: the browser runs its loads inside Browser::processEvents and may run them on
  // another thread than the driver's, and a document taken before a click stays alive and
  // readable until the browser's next load begins (the static browser with
  // StaticBrowserOptions::keepReplacedDocument); the host touches neither the browser nor its
  // documents in displaycount, pageCaptured and pageDone (pageRead may read the page's own).
  bool loadNextPageWhileMatching = false;
  // With loadNextPageWhileMatching: whether automatic mode will still be on once page pageNumber
  // of the chain has been captured, as autoMode would then say. Null: no page is loaded early.
  std::function<bool(int pageNumber)> autoModeAfterPage;
};

// The identity of a captured page, from its address and its page text: two captures with the same
// key saw the same page. The same inputs give the same key in every run and on every machine.
std::uint64_t pageKey(std::string_view url, std::string_view pageText);

// Where an interrupted chain stands: the page shown is the last one it captured.
struct ChainResumePoint {
  // Pages the chain had captured.
  int pages = 0;
  // pageKey of each of them (endOnRepeatedPage).
  std::vector<std::uint64_t> keys;
  // The address of each of them; without them (a size other than keys'), no page of the chain
  // is loaded early (loadNextPageWhileMatching), since any might repeat one of these.
  std::vector<std::string> urls = {};
};

// Why a chain ended.
enum class ChainEnd {
  kNotStarted,      // no template was open; nothing was done
  kNoNextPageRule,  // the template's next-page pattern is empty or blanks only
  kNoMatch,         // no element of the last page satisfied the next-page rule
  kRepeatedPage,    // the last page repeats an earlier page of the chain (endOnRepeatedPage)
  kAutoModeOff,     // automatic mode was off when the next page was due
  kLoadFailed,      // the next page that was clicked did not load
  kError,           // another error: the page could not be read or matched, the click failed
};

// A short fixed name of the end, for machine-readable reports: "not-started", "no-next-page-rule",
// "no-match", "repeated-page", "auto-mode-off", "load-failed", "error".
const char* chainEndName(ChainEnd end);

// How a chain went.
struct ChainReport {
  // False when no template was open and nothing was done.
  bool started = false;
  // Pages captured (rows matched and handed to the sink).
  int pages = 0;
  // True when the chain ended on a page it had captured before (endOnRepeatedPage).
  bool endedOnRepeatedPage = false;
  // The error that ended the chain; ok when it ended normally.
  Status status;
  // Why the chain ended; kLoadFailed and kError come with a failed status.
  ChainEnd end = ChainEnd::kNotStarted;
  // What the end is about, in words: for kNoMatch the rule that nothing satisfied, for
  // kLoadFailed and kError the error's message; empty otherwise.
  std::string detail;
  // kRepeatedPage: the number (from 1) of the earlier page that the last page repeats.
  int repeatedPage = 0;
  // kNoMatch with CaptureOptions::nearestCandidates: the last page's candidates nearest to the
  // rule, nearest first (see nearestNextPageCandidates); empty when none comes near or the page
  // could not be listed again.
  std::vector<NearCandidate> nearest;
};

class CaptureDriver {
 public:
  // REQUIRES: host, browser and sink outlive the driver.
  CaptureDriver(CaptureHost& host, Browser& browser, RecordSink& sink, CaptureOptions options = {});
  ~CaptureDriver();
  CaptureDriver(const CaptureDriver&) = delete;
  CaptureDriver& operator=(const CaptureDriver&) = delete;

  // The Capture command. tmpl is the current template, nullptr when none is open (then only
  // kOpenTemplateFirst is shown). Runs one cycle on the shown page and, while the host's
  // automatic mode is on and a next page is clicked, one cycle per following page, as a loop.
  // Whenever the chain ends, also by an error in any step, the closing steps run: cursor as it
  // was before, idle caption, Capture button enabled; an error is then shown through the host
  // and returned in the report. Rows matched before an error stay in the sink.
  // The template is read anew at each cycle, so it may change between pages; it must stay alive
  // for the call. Re-entrant: a capture started from inside a wait runs its own chain.
  ChainReport btnNewCaptureClick(const ExtractionTemplate* tmpl);

  // Goes on with a chain that was interrupted after `from.pages` pages, the last of which the
  // browser shows again now: in automatic mode it clicks that page's next-page control (after the
  // delay between pages) without capturing the page again, and from there on runs as
  // btnNewCaptureClick, numbering pages on from from.pages and taking from.keys as seen. The
  // report counts the pages of the whole chain.
  ChainReport continueChain(const ExtractionTemplate* tmpl, const ChainResumePoint& from);

 private:
  struct Chain;
  ChainReport runChain(const ExtractionTemplate* tmpl, Chain& chain, bool turnPageFirst);
  Status captureCycle(const ExtractionTemplate& tmpl, Chain& chain, bool& nextPageShown);
  // Clicks the next-page control and waits for the page; when the chain ends here, says why in
  // chain.report.
  // With an early click (loadNextPageWhileMatching), waits for its load instead of clicking.
  struct EarlyClick;
  Status turnPage(const ExtractionTemplate& tmpl, Chain& chain, bool& nextPageShown,
                  EarlyClick* early = nullptr);
  // Clicks the next-page control of the shown page ahead of its usual place and starts its load
  // on the worker; nullopt (and nothing clicked) when the rule finds nothing or a step fails,
  // which the usual place then finds again and reports.
  std::optional<EarlyClick> clickAhead(const ExtractionTemplate& tmpl, Chain& chain,
                                       Document& document, const std::string& url);
  // kNoMatch: what the rule asked for, and (nearestCandidates) the candidates nearest to it.
  void explainNoMatch(const NextPageRule& rule, ChainReport& report);

  CaptureHost& m_host;
  Browser& m_browser;
  RecordSink& m_sink;
  CaptureOptions m_options;
  // The worker that runs early loads; started with the first one.
  class LoadWorker;
  std::unique_ptr<LoadWorker> m_worker;
};

}  // namespace quor
