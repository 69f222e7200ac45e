#pragma once

// The capture driver: one capture cycle turns the shown page into result rows (phone toggling,
// page text, record matching, row count); in automatic mode it then clicks the page's next-page
// control, waits for the new page and captures again, page after page. One driver serves both
// hosts: the extractor's window and the command line.

#include <chrono>
#include <optional>
#include <string>

#include "browser/document.h"
#include "extractor/capture/capture_host.h"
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
};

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
};

class CaptureDriver {
 public:
  // REQUIRES: host, browser and sink outlive the driver.
  CaptureDriver(CaptureHost& host, Browser& browser, RecordSink& sink, CaptureOptions options = {});

  // The Capture command. tmpl is the current template, nullptr when none is open (then only
  // kOpenTemplateFirst is shown). Runs one cycle on the shown page and, while the host's
  // automatic mode is on and a next page is clicked, one cycle per following page, as a loop.
  // Whenever the chain ends, also by an error in any step, the closing steps run: cursor as it
  // was before, idle caption, Capture button enabled; an error is then shown through the host
  // and returned in the report. Rows matched before an error stay in the sink.
  // The template is read anew at each cycle, so it may change between pages; it must stay alive
  // for the call. Re-entrant: a capture started from inside a wait runs its own chain.
  ChainReport btnNewCaptureClick(const ExtractionTemplate* tmpl);

 private:
  struct Chain;
  Status captureCycle(const ExtractionTemplate& tmpl, Chain& chain, bool& nextPageShown);

  CaptureHost& m_host;
  Browser& m_browser;
  RecordSink& m_sink;
  CaptureOptions m_options;
};

}  // namespace quor
