#include "extractor/capture/capture_driver.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "extractor/capture/progress_caption.h"
#include "extractor/engine/page_text.h"
#include "extractor/engine/phone_toggle.h"
#include "extractor/results/capture_journal.h"
#include "template/text.h"

namespace quor {

struct CaptureDriver::Chain {
  ChainReport report;
  // pageKey of the pages captured so far, with the number of the page that first had it
  // (endOnRepeatedPage only).
  std::unordered_map<std::uint64_t, int> seenPages;
  // The addresses of those pages: a page at a new address repeats none of them, so its next page
  // may be loaded before its text is known (loadNextPageWhileMatching).
  std::unordered_set<std::string> seenUrls;
  // False when a resumed chain does not know the addresses of the pages before it.
  bool urlsKnown = true;
};

// A next-page control clicked ahead of its usual place, whose load the worker runs.
struct CaptureDriver::EarlyClick {
  // What the click tells the host at the usual place: the debug line, and the link's address
  // for the status bar when an A element was clicked.
  std::string debugLine;
  std::optional<std::string> href;
  // True once the worker has let go of the browser.
  bool released = false;
};

// Runs the browser's loads on a thread of its own while the driver's thread matches rows. One
// thread for the driver's life, so that what the parser keeps per thread is made once.
class CaptureDriver::LoadWorker {
 public:
  explicit LoadWorker(Browser& browser) : m_browser(browser), m_thread([this] { run(); }) {}
  ~LoadWorker() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_stop.store(true);
    m_wake.notify_all();
    m_thread.join();
  }
  LoadWorker(const LoadWorker&) = delete;
  LoadWorker& operator=(const LoadWorker&) = delete;

  // Drives the browser's load, which a click has just begun, until it has finished.
  // REQUIRES: the caller does not touch the browser until wait has returned.
  void start() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop.store(false);
      m_failure = nullptr;
      m_running = true;
    }
    m_wake.notify_all();
  }

  // Waits until the worker has let go of the browser: the load has finished, or with stop, the
  // worker has stopped driving it (the load is left as it stands). Returns what the load threw.
  std::exception_ptr wait(bool stop) {
    if (stop) m_stop.store(true);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return !m_running; });
    return std::exchange(m_failure, nullptr);
  }

 private:
  // How long one call into the browser runs before the stop request is looked at again.
  static constexpr std::chrono::milliseconds kSlice{50};

  void run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_running || m_quit; });
      if (!m_running) return;
      lock.unlock();
      std::exception_ptr failure;
      try {
        while (!m_stop.load() && m_browser.busy()) m_browser.processEvents(kSlice);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      m_failure = failure;
      m_running = false;
      m_done.notify_all();
    }
  }

  Browser& m_browser;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::atomic<bool> m_stop{false};
  bool m_running = false;
  bool m_quit = false;
  std::exception_ptr m_failure;
  std::thread m_thread;  // last: it starts once the rest is made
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

// The types MatchesNextPageRule compares, for the reason a chain ended.
constexpr char kNextPageTypeNames[] =
    "NextPagebyText, NextPagebyTitle, NextPagebyID, NextPagebyClass, NextPagebyImage";

bool isKnownNextPageType(const NextPageRule& rule) {
  if (rule.delay && rule.type == kNextPageByLink) return true;
  return !knownNextPageType(rule.type).empty();
}

}  // namespace

const char* chainEndName(ChainEnd end) {
  switch (end) {
    case ChainEnd::kNotStarted:
      return "not-started";
    case ChainEnd::kNoNextPageRule:
      return "no-next-page-rule";
    case ChainEnd::kNoMatch:
      return "no-match";
    case ChainEnd::kRepeatedPage:
      return "repeated-page";
    case ChainEnd::kAutoModeOff:
      return "auto-mode-off";
    case ChainEnd::kLoadFailed:
      return "load-failed";
    case ChainEnd::kError:
      return "error";
  }
  return "error";
}

std::uint64_t pageKey(std::string_view url, std::string_view pageText) {
  // FNV-1a over the address, a NUL that no address holds, and the text.
  std::uint64_t hash = fnv1a64(url);
  hash = fnv1a64(std::string_view("\0", 1), hash);
  return fnv1a64(pageText, hash);
}

CaptureDriver::CaptureDriver(CaptureHost& host, Browser& browser, RecordSink& sink,
                             CaptureOptions options)
    : m_host(host), m_browser(browser), m_sink(sink), m_options(std::move(options)) {}

CaptureDriver::~CaptureDriver() = default;

ChainReport CaptureDriver::btnNewCaptureClick(const ExtractionTemplate* tmpl) {
  Chain chain;
  return runChain(tmpl, chain, false);
}

ChainReport CaptureDriver::continueChain(const ExtractionTemplate* tmpl,
                                         const ChainResumePoint& from) {
  Chain chain;
  chain.report.pages = from.pages;
  for (std::size_t i = 0; i < from.keys.size(); ++i) {
    chain.seenPages.emplace(from.keys[i], static_cast<int>(i) + 1);
  }
  chain.seenUrls.insert(from.urls.begin(), from.urls.end());
  chain.urlsKnown = from.urls.size() == from.keys.size();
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
        return turnPage(*tmpl, chain, nextPageShown);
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
  if (!status) {
    m_host.showError(status.message());
    // A load that failed said so in turnPage; any other error is the chain's end as it is.
    if (chain.report.end != ChainEnd::kLoadFailed) chain.report.end = ChainEnd::kError;
    chain.report.detail = status.message();
  }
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

  // From the early click on, the next page loads on the worker; this page's document stays
  // readable (the browser keeps it until its next load begins) but is no longer the browser's.
  std::optional<EarlyClick> early = clickAhead(tmpl, chain, *document, url);
  // However the cycle ends, the worker lets go of the browser before anything else touches it.
  struct Release {
    LoadWorker* worker;
    std::optional<EarlyClick>& early;
    ~Release() {
      if (early && !early->released) (void)worker->wait(true);
    }
  } release{m_worker.get(), early};

  Result<std::string> pageText = GetValidHTML(*document);
  if (!pageText) return pageText.status();

  const std::uint64_t key = pageKey(url, pageText.value());
  int repeats = 0;  // the earlier page this one repeats
  if (m_options.endOnRepeatedPage) {
    const auto [seen, added] = chain.seenPages.emplace(key, chain.report.pages + 1);
    if (!added) repeats = seen->second;
    chain.seenUrls.insert(url);
  }
  if (m_options.pageRead) m_options.pageRead(chain.report.pages + 1, *document);
  document = nullptr;

  RecordMatcher matcher(tmpl);
  if (Status matched = matcher.AnalyzeNewData(pageText.value(), m_sink); !matched) return matched;
  m_host.displaycount();
  ++chain.report.pages;
  m_host.pageCaptured(chain.report.pages, url);
  if (m_options.pageDone) {
    if (Status done = m_options.pageDone(chain.report.pages, url, key); !done) return done;
  }

  if (repeats > 0) {
    chain.report.endedOnRepeatedPage = true;
    chain.report.end = ChainEnd::kRepeatedPage;
    chain.report.repeatedPage = repeats;
    return Status::ok();
  }
  return turnPage(tmpl, chain, nextPageShown, early ? &*early : nullptr);
}

std::optional<CaptureDriver::EarlyClick> CaptureDriver::clickAhead(const ExtractionTemplate& tmpl,
                                                                   Chain& chain, Document& document,
                                                                   const std::string& url) {
  // Only where the page is turned anyway once its rows are in, with nothing in between.
  if (!m_options.loadNextPageWhileMatching || !m_options.autoModeAfterPage) return std::nullopt;
  if (m_options.delayBetweenPages.count() > 0) return std::nullopt;
  // A page that may repeat an earlier one ends the chain instead.
  if (m_options.endOnRepeatedPage && (!chain.urlsKnown || chain.seenUrls.contains(url))) {
    return std::nullopt;
  }
  if (!m_options.autoModeAfterPage(chain.report.pages + 1)) return std::nullopt;
  const NextPageRule rule = NextPageRule::fromTemplate(tmpl);
  if (rule.pattern.empty() || splitDelimitedText(rule.pattern).empty()) return std::nullopt;
  Result<std::vector<NextPageCandidate>> listed =
      document.nextPageCandidates(rule.linkType, nextPageLookAhead(rule));
  if (!listed) return std::nullopt;
  const std::vector<NextPageCandidate>& all = listed.value();
  const std::optional<NextPagePick> pick = pickNextPageElement(all, rule);
  if (!pick) return std::nullopt;
  const NextPageCandidate& target = all[pick->clicked];
  if (!document.click(target.handle)) return std::nullopt;
  EarlyClick early;
  early.debugLine = nextPageDebugLine(*pick, all, rule);
  if (asciiUpper(target.tagName) == "A") early.href = target.href;
  if (!m_worker) m_worker = std::make_unique<LoadWorker>(m_browser);
  m_worker->start();
  return early;
}

Status CaptureDriver::turnPage(const ExtractionTemplate& tmpl, Chain& chain, bool& nextPageShown,
                               EarlyClick* early) {
  ChainReport& report = chain.report;
  report.end = ChainEnd::kAutoModeOff;
  if (!m_host.autoMode()) return Status::ok();
  if (m_options.delayBetweenPages.count() > 0) {
    PumpWait(m_host, m_options.delayBetweenPages);
    if (!m_host.autoMode()) return Status::ok();
  }

  const NextPageRule rule = NextPageRule::fromTemplate(tmpl);
  Result<bool> clicked = true;
  if (early != nullptr) {
    // Clicked already: what the click tells the host comes now, where the click would have.
    const std::exception_ptr failure = m_worker->wait(false);
    early->released = true;
    m_host.appendDebugLine(early->debugLine);
    if (early->href) m_host.setStatusText(kNextPageLinkPanel, *early->href);
    if (failure) std::rethrow_exception(failure);
  } else {
    clicked = TurnToNextPage(m_browser, rule, m_host);
  }
  if (!clicked) {
    report.end = ChainEnd::kError;
    return clicked.status();
  }
  if (!clicked.value()) {
    if (splitDelimitedText(rule.pattern).empty()) {
      report.end = ChainEnd::kNoNextPageRule;
    } else {
      explainNoMatch(rule, report);
    }
    return Status::ok();
  }

  report.end = ChainEnd::kLoadFailed;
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
  // The chain goes on; the next cycle says how it ends.
  report.end = ChainEnd::kError;
  nextPageShown = true;
  return Status::ok();
}

void CaptureDriver::explainNoMatch(const NextPageRule& rule, ChainReport& report) {
  report.end = ChainEnd::kNoMatch;
  std::string what =
      "no element matched the next-page rule " + rule.type + " \"" + rule.pattern + "\"";
  if (!rule.linkType.empty()) what += " (LinkType " + rule.linkType + ")";
  Document* document = m_browser.document();
  if (!isKnownNextPageType(rule)) {
    what += ": " +
            (rule.type.empty() ? std::string("the template names no Type")
                               : "Type " + rule.type + " is none of " + kNextPageTypeNames) +
            ", so no element can match";
  } else if (document == nullptr) {
    what += ": no page is shown";
  }
  report.detail = what;
  if (document == nullptr) return;
  if (m_options.nearestCandidates <= 0) return;
  // A second look at the page, only to tell the user what came near; a page that cannot be
  // listed again leaves the list empty.
  Result<std::vector<NextPageCandidate>> listed =
      document->nextPageCandidates(rule.linkType, nextPageLookAhead(rule));
  if (!listed) return;
  report.nearest = nearestNextPageCandidates(listed.value(), rule,
                                             static_cast<std::size_t>(m_options.nearestCandidates));
}

}  // namespace quor
