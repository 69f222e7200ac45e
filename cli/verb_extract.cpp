// quor extract TEMPLATE [-o OUT.csv]: runs the capture chain in automatic mode with the static
// browser, from the template's start address page after page, and writes the CSV of every row.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "browser/static/static_browser.h"
#include "cli/verbs.h"
#include "extractor/capture/capture_driver.h"
#include "extractor/results/collation.h"
#include "extractor/results/csv_export.h"
#include "extractor/results/result_list.h"
#include "template/template.h"

namespace quor::cli {
namespace {

using std::chrono::milliseconds;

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
  double timeoutS = 60;
};

// The command line as the capture driver's window: no caption to animate, a progress line on
// standard error, automatic mode on until --single, --max-pages or Ctrl-C says otherwise.
class CliHost : public CaptureHost {
 public:
  CliHost(Browser& browser, const ResultList& rows, const ExtractOptions& options)
      : m_browser(browser),
        m_rows(rows),
        m_options(options),
        m_terminal(::isatty(STDERR_FILENO) == 1) {}

  std::string caption() const override { return m_caption; }
  void setCaption(const std::string& caption) override { m_caption = caption; }
  Cursor cursor() const override { return m_cursor; }
  void setCursor(Cursor cursor) override { m_cursor = cursor; }
  bool captureEnabled() const override { return m_enabled; }
  void setCaptureEnabled(bool enabled) override { m_enabled = enabled; }

  bool autoMode() const override {
    if (m_options.single || g_interrupted.load()) return false;
    return m_options.maxPages <= 0 || m_pages < m_options.maxPages;
  }

  void showMessage(const std::string& text) override {
    endProgressLine();
    std::cerr << kVerb << text << "\n";
  }
  void showError(const std::string& text) override {
    endProgressLine();
    std::cerr << kVerb << "page " << (m_pages + 1) << ": " << text << "\n";
  }
  void setStatusText(int, const std::string&) override {}
  void appendDebugLine(const std::string&) override {}
  void displaycount() override { m_caption = kIdleCaption; }

  void pageCaptured(int pageNumber, const std::string& url) override {
    m_pages = pageNumber;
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
    if (m_browser.busy() || m_browser.readyState() != Browser::kReadyStateComplete) {
      m_browser.processEvents(maxWait);
      return;
    }
    // Nothing is loading: the only event left to wait for is Ctrl-C.
    std::this_thread::sleep_for(std::min(maxWait, milliseconds(50)));
  }
  milliseconds tickCount() const override {
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  bool animatesCaption() const override { return false; }

  int pages() const { return m_pages; }
  // Ends the progress line a terminal shows, so the next message starts on a line of its own.
  void endProgressLine() {
    if (m_lineOpen) std::cerr << "\n";
    m_lineOpen = false;
  }

 private:
  Browser& m_browser;
  const ResultList& m_rows;
  const ExtractOptions& m_options;
  const bool m_terminal;
  std::string m_caption;
  Cursor m_cursor = Cursor::kNormal;
  bool m_enabled = true;
  int m_pages = 0;
  std::size_t m_rowsBefore = 0;
  bool m_lineOpen = false;
};

// Loads the start page; an error names the address and the reason.
Status loadStartPage(Browser& browser, const std::string& url, milliseconds timeout) {
  if (Status navigated = browser.navigate(url); !navigated) return navigated;
  const auto start = std::chrono::steady_clock::now();
  while (browser.readyState() != Browser::kReadyStateComplete) {
    const auto elapsed =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (elapsed >= timeout) {
      return Status::error("the page did not finish loading within " +
                           std::to_string(timeout.count() / 1000) + " s");
    }
    browser.processEvents(timeout - elapsed);
  }
  if (std::optional<std::string> failed = browser.lastLoadError()) return Status::error(*failed);
  if (browser.document() == nullptr) return Status::error("no page is shown");
  if (browser.httpStatus() >= 400) {
    return Status::error("could not load " + url + ": the server answered " +
                         std::to_string(browser.httpStatus()) + ".");
  }
  return Status::ok();
}

// Where the rows go when the output file cannot be written: the system's temporary folder.
std::string rescuePath() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  return (folder / ("quor-extract-" + std::to_string(::getpid()) + ".csv")).string();
}

int runExtract(const ExtractOptions& options) {
  std::error_code fsError;
  if (!std::filesystem::is_regular_file(options.templatePath, fsError)) {
    std::cerr << kVerb << options.templatePath << ": no such template file\n";
    return 2;
  }
  Result<ExtractionTemplate> loaded = ReadTemplate(options.templatePath);
  if (!loaded) {
    std::cerr << kVerb << options.templatePath
              << ": the template cannot be loaded: " << loaded.status().message() << "\n";
    return 2;
  }
  const ExtractionTemplate& tmpl = loaded.value();
  if (tmpl.fields.empty()) {
    std::cerr << kVerb << options.templatePath << ": the template has no fields\n";
    return 2;
  }
  const std::string start = options.start.empty() ? tmpl.sourceUrl : options.start;
  if (start.empty()) {
    std::cerr << kVerb << options.templatePath
              << ": the template names no start address; give one with --start\n";
    return 2;
  }

  Result<Collation> collation = Collation::open(UserCollationLocale());
  if (!collation) {
    std::cerr << kVerb << collation.status().message() << "\n";
    return 2;
  }
  ResultList rows(std::move(collation.value()));
  rows.applyTemplateColumns(tmpl);

  const milliseconds timeout(static_cast<long long>(options.timeoutS * 1000));
  StaticBrowserOptions browserOptions;
  browserOptions.timeout = timeout;
  const std::unique_ptr<Browser> shown = createStaticBrowser(browserOptions);
  Browser& browser = *shown;

  g_interrupted.store(false);
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous = {};
  ::sigaction(SIGINT, &action, &previous);

  CliHost host(browser, rows, options);
  int exitStatus = 0;
  Status chainStatus;
  if (Status started = loadStartPage(browser, start, timeout); !started) {
    const std::string& why = started.message();  // the browser's own message names the address
    const bool named = why.rfind("Could not load ", 0) == 0 || why.rfind("could not load ", 0) == 0;
    std::cerr << kVerb << "page 1: "
              << (named ? "c" + why.substr(1) : "could not load " + start + ": " + why) << "\n";
    chainStatus = started;
  } else if (!g_interrupted.load()) {
    CaptureOptions captureOptions;
    captureOptions.pageLoadTimeout = timeout;
    captureOptions.delayBetweenPages = milliseconds(options.delayMs);
    captureOptions.endOnRepeatedPage = true;
    captureOptions.failOnHttpError = true;
    CaptureDriver driver(host, browser, rows, captureOptions);
    const ChainReport report = driver.btnNewCaptureClick(&tmpl);
    chainStatus = report.status;
    host.endProgressLine();
    if (report.endedOnRepeatedPage) {
      std::cerr << kVerb << "page " << report.pages
                << " repeats a page captured before; the chain ends there\n";
    }
  }
  ::sigaction(SIGINT, &previous, nullptr);
  if (!chainStatus) exitStatus = 1;

  if (!rows.failures().empty()) {
    const TemplateFailure& first = rows.failures().front();
    std::cerr << kVerb << kTemplateFailureMessage << " (" << rows.failures().size()
              << " records; first: record " << first.record + 1 << ", field " << first.field << ": "
              << first.reason << ")\n";
    exitStatus = 1;
  }

  if (rows.empty()) {
    std::cerr << kVerb << "no rows captured; nothing written\n";
    if (g_interrupted.load()) return kExitInterrupted;
    return exitStatus != 0 ? exitStatus : 1;
  }
  const std::string where = options.output.empty() ? "standard output" : options.output;
  if (options.output.empty()) {
    if (!WriteCsv(rows, std::cout) || !std::cout.flush()) {
      std::cerr << kVerb << "could not write the CSV to standard output\n";
      return 1;
    }
  } else if (Status written = WriteCsvFile(rows, options.output); !written) {
    std::cerr << kVerb << written.message() << "\n";
    // The rows exist only in this process: keep them somewhere before it ends.
    const std::string rescue = rescuePath();
    if (WriteCsvFile(rows, rescue).isOk()) {
      std::cerr << kVerb << "the " << rows.size() << " rows were written to " << rescue
                << " instead\n";
    }
    return 1;
  }
  std::cerr << kVerb << counted(rows.size(), "row") << " from " << counted(host.pages(), "page")
            << " written to " << where << "\n";
  if (g_interrupted.load()) exitStatus = kExitInterrupted;
  return exitStatus;
}

}  // namespace

void registerExtract(CLI::App& app, int& exitStatus) {
  auto* cmd = app.add_subcommand(
      "extract",
      "Capture every result page of a directory site with a template: open its start address, "
      "capture the page, follow the next-page control and capture again until there is none; "
      "then write the rows as CSV. Exit status 1 when a page or record failed (the rows captured "
      "are still written), 2 when the template cannot be used, 130 after Ctrl-C.");
  auto options = std::make_shared<ExtractOptions>();
  cmd->add_option("TEMPLATE", options->templatePath, "the extraction template (.qvt)")->required();
  cmd->add_option("-o,--output", options->output,
                  "the CSV file to write (replaced atomically); standard output when omitted");
  cmd->add_flag("--single", options->single, "capture the start page only, follow no next page");
  cmd->add_option("--max-pages", options->maxPages, "capture at most N pages")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--start", options->start,
                  "start at this address instead of the template's (http, https, file://)");
  cmd->add_option("--delay", options->delayMs, "pause MS milliseconds before each next page")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--timeout", options->timeoutS,
                  "give up on a page that takes longer than S seconds to load (default 60)")
      ->check(CLI::PositiveNumber);
  cmd->callback([options, &exitStatus] { exitStatus = runExtract(*options); });
}

}  // namespace quor::cli
