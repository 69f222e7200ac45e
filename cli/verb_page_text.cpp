// quor page-text SOURCE: loads a page with the chosen browser (static by default, or Chromium)
// and prints its page text, the lines record matching reads, or with --html the document.

#include <signal.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "browser/static/static_browser.h"
#include "cli/browser_choice.h"
#include "cli/verbs.h"
#include "extractor/capture/load_wait.h"
#include "extractor/engine/page_text.h"

namespace quor::cli {
namespace {

struct PageTextOptions {
  std::string source;
  bool html = false;
  double timeoutSeconds = 60;
  BrowserKind browser = BrowserKind::kStatic;
};

// The exit status after Ctrl-C, as shells report a program ended by SIGINT.
constexpr int kExitInterrupted = 130;

extern "C" void onPageTextInterrupt(int) { interruptStaticBrowsers(); }

// Ctrl-C ends the load at once while this lives.
class InterruptScope {
 public:
  InterruptScope() {
    clearStaticBrowserInterrupt();
    struct sigaction action = {};
    action.sa_handler = onPageTextInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &m_previous);
  }
  ~InterruptScope() { ::sigaction(SIGINT, &m_previous, nullptr); }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  struct sigaction m_previous = {};
};

// Loads the source and waits until the load has finished or failed.
int loadAndPrint(const PageTextOptions& options) {
  if (!canMake(options.browser)) {
    handOverToWebEngineBinary("page-text");
    return 2;
  }
  InterruptScope interruptible;
  const std::chrono::milliseconds timeout(static_cast<long long>(options.timeoutSeconds * 1000.0));
  Result<std::unique_ptr<Browser>> made = makeBrowser(options.browser, timeout);
  if (!made) {
    std::cerr << "quor page-text: the " << browserName(options.browser)
              << " browser cannot start: " << made.status().message() << "\n";
    return 2;
  }
  const std::unique_ptr<Browser> browser = std::move(made).value();
  const Status started = browser->navigate(options.source);
  if (!started) {
    std::cerr << "quor page-text: " << started.message() << "\n";
    return 2;
  }
  // The static browser's own time-out ends a load that takes too long; Chromium has none, so
  // the wait is bounded here.
  const bool ready = waitForLoad(
      *browser, interruptibleLoop(*browser, [] { return staticBrowsersInterrupted(); }),
      options.browser == BrowserKind::kStatic ? std::nullopt
                                              : std::optional<std::chrono::milliseconds>(timeout));
  if (!ready && staticBrowsersInterrupted()) {
    std::cerr << "quor page-text: " << options.source << ": interrupted\n";
    return kExitInterrupted;
  }
  if (!ready) {
    std::cerr << "quor page-text: " << options.source << ": the page did not finish loading within "
              << options.timeoutSeconds << " s\n";
    return 2;
  }
  if (auto error = browser->lastLoadError()) {
    // The static browser's messages name the address; Chromium's give the reason only.
    const bool named = options.browser == BrowserKind::kStatic;
    std::cerr << "quor page-text: " << (named ? std::string() : options.source + ": ") << *error
              << "\n";
    return staticBrowsersInterrupted() ? kExitInterrupted : 2;
  }
  Document* document = browser->document();
  if (document == nullptr) {
    std::cerr << "quor page-text: " << options.source << ": nothing was loaded\n";
    return 2;
  }
  Result<std::string> text = options.html ? document->documentHtml() : GetValidHTML(*document);
  if (!text) {
    std::cerr << "quor page-text: " << options.source << ": " << text.status().message() << "\n";
    return 1;
  }
  std::cout.write(text->data(), static_cast<std::streamsize>(text->size()));
  if (options.html) std::cout << "\n";
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace

void registerPageText(CLI::App& app, int& exitStatus) {
  auto* cmd = app.add_subcommand(
      "page-text",
      "Load a page (an http or https address, a file:// address or a file path) and print its "
      "page text exactly as a capture reads it: UTF-8, lines ending in CR LF, first line "
      "\"Key?\". Exit status 2 when the page cannot be loaded, 130 after Ctrl-C.");
  auto options = std::make_shared<PageTextOptions>();
  cmd->add_option("SOURCE", options->source, "the page's address or file path")->required();
  cmd->add_flag("--html", options->html,
                "print the document as parsed (serialised markup) instead of its page text");
  cmd->add_option("--timeout", options->timeoutSeconds,
                  "seconds a load may take before it fails (default 60)")
      ->check(CLI::PositiveNumber);
  addBrowserOption(*cmd, options->browser);
  cmd->callback([options, &exitStatus] { exitStatus = loadAndPrint(*options); });
}

}  // namespace quor::cli
