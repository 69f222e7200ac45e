#include "extractor/capture/capture_driver.h"

#include <exception>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_set>

#include "extractor/capture/next_page.h"
#include "extractor/capture/progress_caption.h"
#include "extractor/engine/page_text.h"
#include "extractor/engine/phone_toggle.h"
#include "extractor/results/capture_journal.h"

namespace quor {

struct CaptureDriver::Chain {
  ChainReport report;
  // pageKey of the pages captured so far (endOnRepeatedPage only).
  std::unordered_set<std::uint64_t> seenPages;
};

namespace {

// Phone toggling's view of the window: the busy cursor and the flash after each click.
class ToggleWaiter : public ToggleHost {
 public:
  ToggleWaiter(CaptureHost& host, const Browser& browser,
               std::optional<std::chrono::milliseconds> timeout)
      : m_host(host), m_browser(browser), m_timeout(timeout) {}

  void setBusyCursor() override { m_host.setCursor(Cursor::kBusy); }

  Status waitAfterToggle(int linkIndex) override {
    return flashUntilReady(m_host, m_browser, kPhoneFoundFlash + std::to_string(linkIndex),
                           m_timeout, "The page");
  }

 private:
  CaptureHost& m_host;
  const Browser& m_browser;
  std::optional<std::chrono::milliseconds> m_timeout;
};

// The capture's last-resort guard. The steps report errors as values and the document's reads
// never throw, so what lands here is exceptional (memory that ran out, a fault in a library): it
// becomes the error that ends the chain, the closing steps still run, and the rows captured
// before it stay in the sink.
Status guarded(const std::function<Status()>& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return Status::error(
        "Out of memory: this page needs more memory than the system can give; the capture "
        "stops here.");
  } catch (const std::exception& e) {
    return Status::error(e.what());
  } catch (...) {
    return Status::error("An unexpected error ended the capture.");
  }
}

}  // namespace

std::uint64_t pageKey(std::string_view url, std::string_view pageText) {
  // FNV-1a over the address, a NUL that no address holds, and the text.
  std::uint64_t hash = fnv1a64(url);
  hash = fnv1a64(std::string_view("\0", 1), hash);
  return fnv1a64(pageText, hash);
}

CaptureDriver::CaptureDriver(CaptureHost& host, Browser& browser, RecordSink& sink,
                             CaptureOptions options)
    : m_host(host), m_browser(browser), m_sink(sink), m_options(options) {}

ChainReport CaptureDriver::btnNewCaptureClick(const ExtractionTemplate* tmpl) {
  Chain chain;
  return runChain(tmpl, chain, false);
}

ChainReport CaptureDriver::continueChain(const ExtractionTemplate* tmpl,
                                         const ChainResumePoint& from) {
  Chain chain;
  chain.report.pages = from.pages;
  chain.seenPages.insert(from.keys.begin(), from.keys.end());
  return runChain(tmpl, chain, true);
}

ChainReport CaptureDriver::runChain(const ExtractionTemplate* tmpl, Chain& chain,
                                    bool turnPageFirst) {
  const Cursor savedCursor = m_host.cursor();
  m_host.setCursor(Cursor::kBusy);
  if (tmpl == nullptr) {
    m_host.showMessage(kOpenTemplateFirst);
    m_host.setCursor(savedCursor);
    return chain.report;
  }
  chain.report.started = true;

  Status status;
  for (;;) {
    m_host.setCaptureEnabled(false);
    bool nextPageShown = false;
    status = guarded([&] {
      if (turnPageFirst) {
        turnPageFirst = false;
        return turnPage(*tmpl, nextPageShown);
      }
      return captureCycle(*tmpl, chain, nextPageShown);
    });
    if (!status || !nextPageShown) break;
    // The next cycle begins on the page now shown.
    m_host.setCursor(Cursor::kBusy);
  }

  // Closing steps, for the whole chain and also after an error.
  m_host.setCursor(savedCursor);
  m_host.setCaption(kIdleCaption);
  m_host.setCaptureEnabled(true);
  if (!status) m_host.showError(status.message());
  chain.report.status = status;
  return chain.report;
}

Status CaptureDriver::captureCycle(const ExtractionTemplate& tmpl, Chain& chain,
                                   bool& nextPageShown) {
  if (!tmpl.phoneTogglePattern.empty()) {
    scrollcaption(m_host, kTogglingMarquee);
    ToggleWaiter waiter(m_host, m_browser, m_options.pageLoadTimeout);
    // Copied: a handler run during the waits may load another template.
    const std::string pattern = tmpl.phoneTogglePattern;
    if (Status toggled = CheckToggleTel(m_browser, pattern, waiter); !toggled) return toggled;
  }
  scrollcaption(m_host, kCollectingMarquee);
  FlashCaption(m_host, m_browser, kWritingFlash);

  Document* document = m_browser.document();
  if (document == nullptr) return Status::error("No page is shown to capture.");
  const std::string url = document->url();
  Result<std::string> pageText = GetValidHTML(*document);
  if (!pageText) return pageText.status();

  const std::uint64_t key = pageKey(url, pageText.value());
  bool repeated = false;
  if (m_options.endOnRepeatedPage) repeated = !chain.seenPages.insert(key).second;

  RecordMatcher matcher(tmpl);
  if (Status matched = matcher.AnalyzeNewData(pageText.value(), m_sink); !matched) return matched;
  m_host.displaycount();
  ++chain.report.pages;
  m_host.pageCaptured(chain.report.pages, url);
  if (m_options.pageDone) {
    if (Status done = m_options.pageDone(chain.report.pages, url, key); !done) return done;
  }

  if (repeated) {
    chain.report.endedOnRepeatedPage = true;
    return Status::ok();
  }
  return turnPage(tmpl, nextPageShown);
}

Status CaptureDriver::turnPage(const ExtractionTemplate& tmpl, bool& nextPageShown) {
  if (!m_host.autoMode()) return Status::ok();
  if (m_options.delayBetweenPages.count() > 0) {
    PumpWait(m_host, m_options.delayBetweenPages);
    if (!m_host.autoMode()) return Status::ok();
  }

  Result<bool> clicked = TurnToNextPage(m_browser, NextPageRule::fromTemplate(tmpl), m_host);
  if (!clicked) return clicked.status();
  if (!clicked.value()) return Status::ok();

  if (Status loaded = flashUntilReady(m_host, m_browser, kNextPageFlash, m_options.pageLoadTimeout,
                                      "The next page");
      !loaded) {
    return loaded;
  }
  if (std::optional<std::string> failed = m_browser.lastLoadError()) {
    return Status::error("The next page did not load: " + *failed);
  }
  if (m_options.failOnHttpError && m_browser.httpStatus() >= 400) {
    return Status::error("The next page did not load: the server answered " +
                         std::to_string(m_browser.httpStatus()) + " for " +
                         (m_browser.document() ? m_browser.document()->url() : std::string()) +
                         ".");
  }
  nextPageShown = true;
  return Status::ok();
}

}  // namespace quor
