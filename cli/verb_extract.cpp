// quor extract TEMPLATE [-o OUT.csv]: runs the capture chain in automatic mode with the chosen
// browser (static by default, or Chromium), from the template's start address page after page, and
// writes the CSV of every row (or another --format). It says why the chain ended, and with --json
// prints the run's report as one JSON object.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "browser/static/static_browser.h"
#include "cli/browser_choice.h"
#include "cli/verb_support.h"
#include "cli/verbs.h"
#include "extractor/capture/capture_driver.h"
#include "extractor/capture/load_wait.h"
#include "extractor/capture/next_page_diagnosis.h"
#include "extractor/results/capture_journal.h"
#include "extractor/results/collation.h"
#include "extractor/results/result_list.h"
#include "template/atomic_file.h"
#include "template/template.h"

namespace quor::cli {
namespace {

using std::chrono::milliseconds;

constexpr char kVerbName[] = "extract";
constexpr char kVerb[] = "quor extract: ";
// The exit status of a run stopped by Ctrl-C (after writing what it captured), as shells report
// a program ended by SIGINT.
constexpr int kExitInterrupted = 130;

std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int) {
  g_interrupted.store(true);
  interruptStaticBrowsers();  // a load under way fails at once
  static const char kNote[] =
      "\nquor extract: stopping now (Ctrl-C again to quit without writing)\n";
  ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
  (void)ignored;
  ::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program at once
}

// "1 row", "2 rows".
std::string counted(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

struct ExtractOptions {
  std::string templatePath;
  std::string output;
  bool single = false;
  int maxPages = 0;  // 0: no limit
  std::string start;
  int delayMs = 0;
  double timeoutS = static_cast<double>(kDefaultPageLoadTimeout.count());
  std::string journal;  // empty: OUTPUT.journal beside -o, none without -o
  bool resume = false;
  BrowserKind browser = BrowserKind::kStatic;
  OutputChoice choice;
  bool json = false;
};

// Why the chain of a run ended, as the run reports it.
struct EndReason {
  EndReason() = default;
  EndReason(std::string name_, int lastPage_, std::string text_, int repeatedPage_ = 0)
      : name(std::move(name_)),
        lastPage(lastPage_),
        text(std::move(text_)),
        repeatedPage(repeatedPage_) {}

  // "no-next-page-rule", "no-match", "repeated-page", "max-pages", "single", "load-failed",
  // "interrupted", "error".
  std::string name;
  // The last page captured (0: none).
  int lastPage = 0;
  // The reason in words.
  std::string text;
  int repeatedPage = 0;  // repeated-page: the earlier page the last one repeats
  // no-match: the elements of the last page nearest to the rule.
  std::vector<NearCandidate> nearest;
};

// The nearest candidates shown with a reason "no-match".
constexpr int kNearestCandidates = 3;

// The command line as the capture driver's window: no caption to animate, a progress line on
// standard error, automatic mode on until --single, --max-pages or Ctrl-C says otherwise.
class CliHost : public CaptureHost {
 public:
  // pagesBefore: pages an interrupted run captured, when this one resumes it.
  CliHost(Browser& browser, const ResultList& rows, const ExtractOptions& options, int pagesBefore)
      : m_browser(browser),
        m_static(options.browser == BrowserKind::kStatic),
        m_rows(rows),
        m_options(options),
        m_terminal(::isatty(STDERR_FILENO) == 1),
        m_pages(pagesBefore),
        m_rowsBefore(rows.size()) {}

  std::string caption() const override { return m_caption; }
  void setCaption(const std::string& caption) override { m_caption = caption; }
  Cursor cursor() const override { return m_cursor; }
  void setCursor(Cursor cursor) override { m_cursor = cursor; }
  bool captureEnabled() const override { return m_enabled; }
  void setCaptureEnabled(bool enabled) override { m_enabled = enabled; }

  bool autoMode() const override { return autoModeAfter(m_pages); }
  // What autoMode says once `pages` pages have been captured (Ctrl-C aside, which can come at
  // any time).
  bool autoModeAfter(int pages) const {
    if (m_options.single || g_interrupted.load()) return false;
    return m_options.maxPages <= 0 || pages < m_options.maxPages;
  }

  void showMessage(const std::string& text) override {
    endProgressLine();
    std::cerr << kVerb << text << "\n";
  }
  void showError(const std::string& text) override {
    endProgressLine();
    // Chromium's loads are not cut short from the signal handler: the clock below ran out
    // instead, and the time-out it reports is not what happened.
    const bool stopped = !m_static && g_interrupted.load();
    std::cerr << kVerb << "page " << (m_pages + 1) << ": "
              << (stopped ? std::string("stopped by Ctrl-C before the page finished") : text)
              << "\n";
  }
  void setStatusText(int, const std::string&) override {}
  void appendDebugLine(const std::string&) override {}
  void displaycount() override { m_caption = kIdleCaption; }

  // The page is asked here, before its rows are matched: from then on the browser may be loading
  // the next page on another thread. The static browser knows the answer from its tree; the
  // markup is read only from a backend that does not.
  void pageRead(Document& document) {
    if (!m_static || m_scriptsSeen) return;
    if (const std::optional<bool> known = document.carriesScripts()) {
      m_pageHasScripts = *known;
      return;
    }
    Result<std::string> markup = document.documentHtml();
    m_pageHasScripts = markup && markupHasScripts(markup.value());
  }

  void pageCaptured(int pageNumber, const std::string& url) override {
    m_pages = pageNumber;
    if (m_pageHasScripts && !m_scriptsSeen) {
      m_scriptsSeen = true;
      m_scriptPage = pageNumber;
    }
    const std::size_t rows = m_rows.size();
    const std::size_t added = rows - m_rowsBefore;
    m_rowsBefore = rows;
    if (m_terminal) {
      std::cerr << "\r\033[K"
                << "page " << pageNumber << "  rows " << rows << "  +" << added << " new  " << url
                << std::flush;
      m_lineOpen = true;
    } else {
      std::cerr << "page " << pageNumber << ": " << counted(added, "new row") << ", " << rows
                << " in all: " << url << "\n";
    }
  }

  void processEvents(milliseconds maxWait) override {
    if (!m_static) {
      // Chromium's page answers through Qt's event loop even while no load is under way (a
      // script's navigation starts there): run it, in slices short enough for Ctrl-C.
      m_browser.processEvents(std::min(maxWait, milliseconds(100)));
      return;
    }
    if (m_browser.busy() || m_browser.readyState() != Browser::kReadyStateComplete) {
      m_browser.processEvents(maxWait);
      return;
    }
    // Nothing is loading: the only event left to wait for is Ctrl-C.
    std::this_thread::sleep_for(std::min(maxWait, milliseconds(50)));
  }
  milliseconds tickCount() const override {
    // After Ctrl-C under Chromium the clock runs out, so that a wait for a load ends at once.
    if (!m_static && g_interrupted.load()) return milliseconds::max() / 4;
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  bool animatesCaption() const override { return false; }

  int pages() const { return m_pages; }
  // The first captured page whose markup holds scripts the static browser did not run; 0 when
  // none did (or the browser runs them).
  int scriptPage() const { return m_scriptPage; }
  // Ends the progress line a terminal shows, so the next message starts on a line of its own.
  void endProgressLine() {
    if (m_lineOpen) std::cerr << "\n";
    m_lineOpen = false;
  }

 private:
  Browser& m_browser;
  const bool m_static;
  const ResultList& m_rows;
  const ExtractOptions& m_options;
  const bool m_terminal;
  std::string m_caption;
  Cursor m_cursor = Cursor::kNormal;
  bool m_enabled = true;
  int m_pages;
  std::size_t m_rowsBefore;
  bool m_lineOpen = false;
  bool m_scriptsSeen = false;
  bool m_pageHasScripts = false;  // the page read last
  int m_scriptPage = 0;
};

// "could not load URL: reason", the address named once: the static browser's own load errors
// already read "Could not load ADDRESS: ..."; Chromium's give the reason alone.
Status startPageError(const std::string& url, const std::string& why) {
  if (why.starts_with("Could not load ") || why.starts_with("could not load ")) {
    return Status::error("c" + why.substr(1));
  }
  return Status::error("could not load " + url + ": " + why);
}

// Loads the start page; an error names the address once, then the reason.
Status loadStartPage(Browser& browser, const std::string& url, milliseconds timeout) {
  if (Status navigated = browser.navigate(url); !navigated) {
    return startPageError(url, navigated.message());
  }
  if (!waitForLoad(browser, interruptibleLoop(browser, [] { return g_interrupted.load(); }),
                   timeout)) {
    if (g_interrupted.load()) {
      return startPageError(url, "stopped by Ctrl-C before the page finished");
    }
    return startPageError(url, "the page did not finish loading within " +
                                   std::to_string(timeout.count() / 1000) + " s");
  }
  if (std::optional<std::string> failed = browser.lastLoadError()) {
    return startPageError(url, *failed);
  }
  if (browser.document() == nullptr) return startPageError(url, "no page is shown");
  if (browser.httpStatus() >= 400) {
    return startPageError(url, "the server answered " + std::to_string(browser.httpStatus()) + ".");
  }
  return Status::ok();
}

// Refuses an output or journal that would overwrite an input of the run.
bool refusesInputAsOutput(const ExtractOptions& options, const std::string& journalPath) {
  struct Clash {
    const std::string& written;
    const char* writtenWhat;
    const std::string& read;
    const char* readWhat;
  };
  const Clash clashes[] = {
      {options.output, "output", options.templatePath, "template"},
      {journalPath, "journal", options.templatePath, "template"},
      {journalPath, "journal", options.output, "output"},
  };
  for (const Clash& c : clashes) {
    if (c.written.empty() || c.read.empty() || !isSameFile(c.written, c.read)) continue;
    std::cerr << kVerb << "the " << c.writtenWhat << " " << c.written << " is the " << c.readWhat
              << " " << c.read << "; choose another file (nothing was run)\n";
    return true;
  }
  return false;
}

// "<hash of the template's bytes> <start address>": the run a journal belongs to.
std::string runIdOf(const std::string& templateBytes, const std::string& start) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(fnv1a64(templateBytes)));
  return std::string(hash) + " " + start;
}

// The earlier page (from 1) that the last page a journal records repeats; 0 when none: then the
// chain had not ended on a repeat.
int repeatedPageOf(const JournalContents& contents) {
  if (contents.pages.size() < 2) return 0;
  const std::uint64_t last = contents.pages.back().key;
  for (std::size_t i = 0; i + 1 < contents.pages.size(); ++i) {
    if (contents.pages[i].key == last) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The reason that automatic mode was off: --single, --max-pages or Ctrl-C.
EndReason autoModeOffReason(const ExtractOptions& options, int pages) {
  if (g_interrupted.load()) return {"interrupted", pages, "stopped by the user (Ctrl-C)"};
  if (options.single) return {"single", pages, "--single captures the start page only"};
  return {"max-pages", pages, "--max-pages " + std::to_string(options.maxPages) + " reached"};
}

// Why the driver's chain ended, in the run's terms.
EndReason endReasonOf(const ChainReport& report, const ExtractOptions& options) {
  const int pages = report.pages;
  if (g_interrupted.load()) return autoModeOffReason(options, pages);
  switch (report.end) {
    case ChainEnd::kNoNextPageRule:
      return {"no-next-page-rule", pages,
              "the template has no next-page rule (its [NextPage] Pattern is empty)"};
    case ChainEnd::kNoMatch: {
      EndReason reason{"no-match", pages, report.detail};
      reason.nearest = report.nearest;
      return reason;
    }
    case ChainEnd::kRepeatedPage: {
      EndReason reason{
          "repeated-page", pages,
          "page " + std::to_string(pages) + " repeats page " + std::to_string(report.repeatedPage)};
      reason.repeatedPage = report.repeatedPage;
      return reason;
    }
    case ChainEnd::kAutoModeOff:
      return autoModeOffReason(options, pages);
    case ChainEnd::kLoadFailed:
      return {"load-failed", pages, report.detail};
    case ChainEnd::kNotStarted:
    case ChainEnd::kError:
      break;
  }
  return {"error", pages, report.detail};
}

// At most maxBytes of text, cut before a character that would not fit, with "..." when cut.
std::string shortened(std::string_view text, std::size_t maxBytes = 60) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

// The element a near candidate names, for people: its tag, its text and where it leads.
std::string shownElement(const NextPageCandidate& element) {
  std::string shown = element.tagName + " \"" + shortened(element.innerText) + "\"";
  if (!element.href.empty()) shown += " -> " + shortened(element.href);
  return shown;
}

// The line on standard error that says why the chain ended, and one line per near candidate.
void printEndReason(const EndReason& reason) {
  std::cerr << kVerb << "the chain ended "
            << (reason.lastPage > 0 ? "after page " + std::to_string(reason.lastPage)
                                    : std::string("before its first page"))
            << ": " << reason.text << "\n";
  for (const NearCandidate& near : reason.nearest) {
    std::cerr << kVerb << "  nearest: " << shownElement(near.element) << ": " << near.why;
    if (!near.pattern.empty()) {
      std::cerr << "; Type=" << near.type << " Pattern=" << near.pattern << " picks it";
    }
    std::cerr << "\n";
  }
}

// The report --json prints: one object on one line.
std::string runReportJson(const EndReason& end, std::size_t rows, int pages, int failedRecords,
                          const std::string& output, int exitStatus) {
  nlohmann::json reason = {{"reason", end.name}, {"afterPage", end.lastPage}, {"text", end.text}};
  if (end.name == "repeated-page") reason["repeatsPage"] = end.repeatedPage;
  if (end.name == "no-match") {
    nlohmann::json nearest = nlohmann::json::array();
    for (const NearCandidate& near : end.nearest) {
      nearest.push_back({{"tag", near.element.tagName},
                         {"text", near.element.innerText},
                         {"href", near.element.href},
                         {"why", near.why},
                         {"type", near.type},
                         {"pattern", near.pattern}});
    }
    reason["nearest"] = nearest;
  }
  nlohmann::json report = {{"rows", rows},
                           {"pages", pages},
                           {"failedRecords", failedRecords},
                           {"output", output.empty() ? nlohmann::json() : nlohmann::json(output)},
                           {"exitStatus", exitStatus},
                           {"end", reason}};
  return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int runExtract(const ExtractOptions& options) {
  const std::string journalPath =
      !options.journal.empty()
          ? options.journal
          : (options.output.empty() ? std::string() : options.output + ".journal");
  if (refusesInputAsOutput(options, journalPath)) return 2;
  if (options.json && options.output.empty()) {
    std::cerr << kVerb
              << "--json prints the run's report on standard output: name the output with -o\n";
    return 2;
  }
  if (options.resume && journalPath.empty()) {
    std::cerr << kVerb
              << "--resume needs the journal: name the output with -o or the journal "
                 "with --journal\n";
    return 2;
  }
  const std::optional<ExtractionTemplate> loaded =
      loadTemplateFor(kVerbName, options.templatePath, FieldsRule::kRequired);
  if (!loaded) return 2;
  const ExtractionTemplate& tmpl = *loaded;
  // A relative address is the template's neighbour, wherever the run is started from.
  const std::string start = resolveStartAddress(
      options.start.empty() ? tmpl.sourceUrl : options.start, options.templatePath);
  if (start.empty()) {
    std::cerr << kVerb << options.templatePath
              << ": the template names no start address; give one with --start\n";
    return 2;
  }
  Result<std::string> templateBytes = readWholeFile(options.templatePath);
  if (!templateBytes) {
    std::cerr << kVerb << templateBytes.status().message() << "\n";
    return 2;
  }

  Result<Collation> collation = Collation::open(userCollationLocale());
  if (!collation) {
    std::cerr << kVerb << collation.status().message() << "\n";
    return 2;
  }
  ResultList rows(std::move(collation.value()));
  rows.applyTemplateColumns(tmpl);

  // Started before the journal exists, so that a browser that cannot start leaves nothing behind.
  const milliseconds timeout(static_cast<long long>(options.timeoutS * 1000));
  // The static browser loads the next page on a second core while the page before is read and
  // matched (CaptureOptions::loadNextPageWhileMatching). QUOR_EXTRACT_SERIAL=1 turns that off,
  // for measuring what it gains.
  const char* serial = std::getenv("QUOR_EXTRACT_SERIAL");
  const bool overlap =
      options.browser == BrowserKind::kStatic && (serial == nullptr || std::string(serial) != "1");
  Result<std::unique_ptr<Browser>> made = [&]() -> Result<std::unique_ptr<Browser>> {
    if (!overlap) return makeBrowser(options.browser, timeout);
    StaticBrowserOptions staticOptions;
    staticOptions.timeout = timeout;
    staticOptions.keepReplacedDocument = true;
    return createStaticBrowser(staticOptions);
  }();
  if (!made) {
    std::cerr << kVerb << "the " << browserName(options.browser)
              << " browser cannot start: " << made.status().message() << "\n";
    return 2;
  }
  const std::unique_ptr<Browser> shown = std::move(made).value();
  Browser& browser = *shown;

  // The journal: picked up again with --resume, else a new one (never over an existing file).
  const std::string runId = runIdOf(templateBytes.value(), start);
  std::unique_ptr<CaptureJournal> journal;
  JournalContents journalled;
  if (options.resume) {
    auto resumed = CaptureJournal::resume(journalPath, runId, journalled);
    if (!resumed) {
      std::cerr << kVerb << "cannot resume: " << resumed.status().message() << "\n";
      return 2;
    }
    journal = std::move(resumed).value();
    for (const JournalPage& page : journalled.pages) {
      for (const TemplateFailure& failure : page.failures) rows.templateFailed(failure);
      for (const ResultRow& row : page.rows) rows.addRow(row);
    }
    std::cerr << kVerb << "resuming after " << counted(journalled.pages.size(), "page") << " and "
              << counted(rows.size(), "row") << " from " << journalPath
              << (journalled.torn ? " (its torn last record was left out)" : "") << "\n";
  } else if (!journalPath.empty()) {
    struct stat existing {};
    if (::lstat(journalPath.c_str(), &existing) == 0) {
      std::cerr << kVerb << journalPath
                << " already exists: it may hold the pages of an interrupted run; go on with "
                   "--resume, or remove it to start afresh\n";
      return 2;
    }
    auto created = CaptureJournal::create(journalPath, runId);
    if (created) {
      journal = std::move(created).value();
    } else if (!options.journal.empty()) {
      std::cerr << kVerb << created.status().message() << "\n";
      return 2;
    } else {
      std::cerr << kVerb << created.status().message() << "; the run goes on without a journal\n";
    }
  }

  g_interrupted.store(false);
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous = {};
  ::sigaction(SIGINT, &action, &previous);

  const int pagesBefore = static_cast<int>(journalled.pages.size());
  CliHost host(browser, rows, options, pagesBefore);
  int exitStatus = 0;
  Status chainStatus;
  EndReason end;
  JournalingSink sink(rows);
  try {
    CaptureOptions captureOptions;
    captureOptions.pageLoadTimeout = timeout;
    captureOptions.delayBetweenPages = milliseconds(options.delayMs);
    captureOptions.endOnRepeatedPage = true;
    captureOptions.failOnHttpError = true;
    captureOptions.nearestCandidates = kNearestCandidates;
    captureOptions.pageRead = [&](int, Document& document) { host.pageRead(document); };
    captureOptions.loadNextPageWhileMatching = overlap;
    captureOptions.autoModeAfterPage = [&](int page) { return host.autoModeAfter(page); };
    captureOptions.pageDone = [&](int, const std::string& url, std::uint64_t key) {
      JournalPage page = sink.takePage(url, key);
      return journal ? journal->append(page) : Status::ok();
    };
    CaptureDriver driver(host, browser, sink, captureOptions);

    const bool resuming = pagesBefore > 0;
    const bool chainOver = resuming && (repeatedPageOf(journalled) > 0 || !host.autoMode());
    const std::string firstUrl = resuming ? journalled.pages.back().url : start;
    if (chainOver) {
      // The interrupted run had captured its last page: only the saving was left.
      const int repeated = repeatedPageOf(journalled);
      end = repeated > 0 ? EndReason{"repeated-page", pagesBefore,
                                     "page " + std::to_string(pagesBefore) + " repeats page " +
                                         std::to_string(repeated),
                                     repeated}
                         : autoModeOffReason(options, pagesBefore);
    } else if (Status started = loadStartPage(browser, firstUrl, timeout); !started) {
      std::cerr << kVerb << "page " << pagesBefore + 1 << ": " << started.message() << "\n";
      chainStatus = started;
      end = g_interrupted.load() ? autoModeOffReason(options, pagesBefore)
                                 : EndReason{"load-failed", pagesBefore, started.message()};
    } else if (g_interrupted.load()) {
      end = autoModeOffReason(options, pagesBefore);
    } else {
      ChainResumePoint from;
      from.pages = pagesBefore;
      for (const JournalPage& page : journalled.pages) {
        from.keys.push_back(page.key);
        from.urls.push_back(page.url);
      }
      const ChainReport report =
          resuming ? driver.continueChain(&tmpl, from) : driver.btnNewCaptureClick(&tmpl);
      chainStatus = report.status;
      host.endProgressLine();
      end = endReasonOf(report, options);
    }
  } catch (const std::bad_alloc&) {
    host.endProgressLine();
    std::cerr << kVerb << "out of memory; the capture stops here and the " << rows.size()
              << " rows captured so far are written\n";
    chainStatus = Status::error("out of memory");
    end = EndReason{"error", host.pages(), "out of memory"};
  }
  printEndReason(end);
  ::sigaction(SIGINT, &previous, nullptr);
  if (!chainStatus) exitStatus = 1;

  if (host.scriptPage() > 0) {
    std::cerr << kVerb << "scripts did not run: the static browser runs none, and page "
              << host.scriptPage()
              << " has some (links or buttons that only a script makes work stay as they are); "
                 "--browser webengine runs them\n";
  }

  int failedRecords = 0;
  if (!rows.failures().empty()) {
    const TemplateFailure& first = rows.failures().front();
    for (const TemplateFailure& f : rows.failures()) failedRecords += f.records;
    std::cerr << kVerb << kTemplateFailureMessage << " (" << failedRecords
              << " records; first: record " << first.record + 1 << ", field " << first.field << ": "
              << first.reason << ")\n";
    exitStatus = 1;
  }

  // --json: the run's report, whichever way it ends from here.
  bool written = false;
  auto finish = [&](int status) {
    if (options.json) {
      std::cout << runReportJson(end, rows.size(), host.pages(), failedRecords,
                                 written ? options.output : std::string(), status)
                << std::endl;
    }
    return status;
  };

  if (rows.empty()) {
    std::cerr << kVerb << "no rows captured; nothing written\n";
    if (journal) (void)journal->remove();
    if (g_interrupted.load()) return finish(kExitInterrupted);
    return finish(1);
  }
  const std::string where = options.output.empty() ? "standard output" : options.output;
  // The rows exist only in this process: what cannot be written is kept in a rescue file.
  if (!writeRows(kVerbName, rows, options.output, rowExportFor(options.choice, tmpl),
                 OnWriteFailure::kRescue)) {
    if (journal) {
      std::cerr << kVerb << "the journal " << journal->path()
                << " keeps the captured pages; --resume writes them again\n";
    }
    return finish(g_interrupted.load() ? kExitInterrupted : 1);
  }
  written = true;
  if (journal) {
    if (Status removed = journal->remove(); !removed) {
      std::cerr << kVerb << removed.message() << "\n";
    }
  }
  std::cerr << kVerb << counted(rows.size(), "row") << " from " << counted(host.pages(), "page")
            << " written to " << where << "\n";
  if (g_interrupted.load()) exitStatus = kExitInterrupted;
  return finish(exitStatus);
}

// The last resort: memory ran out outside the capture (loading the template, saving).
int runExtractGuarded(const ExtractOptions& options) {
  if (!canMake(options.browser)) {
    handOverToWebEngineBinary(kVerbName);
    return 2;
  }
  try {
    return runExtract(options);
  } catch (const std::bad_alloc&) {
    std::cerr << kVerb << "out of memory; the run ends\n";
    return 1;
  }
}

}  // namespace

void registerExtract(CLI::App& app, int& exitStatus) {
  auto* cmd = app.add_subcommand(
      "extract",
      "Capture every result page of a directory site with a template: open its start address, "
      "capture the page, follow the next-page control and capture again until there is none; "
      "then write the rows as CSV (or --format csv-header or jsonl) and say why the chain ended. "
      "Exit status 1 when a page or record failed (the rows captured "
      "are still written) or no row was captured, 2 when the template cannot be used, 130 after "
      "Ctrl-C.");
  auto options = std::make_shared<ExtractOptions>();
  cmd->add_option("TEMPLATE", options->templatePath, "the extraction template (.qvt)")->required();
  cmd->add_option("-o,--output", options->output,
                  "the CSV file to write (replaced atomically); standard output when omitted");
  cmd->add_flag("--single", options->single, "capture the start page only, follow no next page");
  cmd->add_option("--max-pages", options->maxPages, "capture at most N pages")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--start", options->start,
                  "start at this address instead of the template's (http, https, file://, or a "
                  "file path; a relative path, like a relative address in the template, is taken "
                  "from the template's folder)");
  cmd->add_option("--delay", options->delayMs, "pause MS milliseconds before each next page")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--timeout", options->timeoutS,
                  "give up on a page that takes longer than S seconds to load")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--journal", options->journal,
                  "keep the captured pages in this journal while the chain runs (default: the "
                  "output's name followed by .journal; none when writing to standard output)");
  cmd->add_flag("--resume", options->resume,
                "go on with the run that the journal records (after a kill or a crash) and "
                "write the CSV an unbroken run writes");
  addBrowserOption(*cmd, options->browser);
  addOutputOptions(*cmd, options->choice);
  cmd->add_flag("--json", options->json,
                "when the run ends, print its report on standard output as one JSON object: rows, "
                "pages, failed records, output, exit status and why the chain ended (needs -o)");
  cmd->callback([options, &exitStatus] { exitStatus = runExtractGuarded(*options); });
}

}  // namespace quor::cli
