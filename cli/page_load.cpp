/*
 * Makes a static browser, navigates it to source and runs its own event loop until the load ends,
 * then checks for a load error and for a document. Each failure prints one line led by "quor VERB:
 * " and returns nullptr, so a caller only tests for null.
 */
#include "cli/page_load.h"

#include <iostream>
#include <optional>

#include "cli/browser_choice.h"
#include "extractor/capture/load_wait.h"

namespace quor::cli {

std::unique_ptr<Browser> loadPageFor(std::string_view verb, const std::string& source,
                                     std::chrono::milliseconds timeout) {
  // Always the static kind; timeout bounds its load.
  Result<std::unique_ptr<Browser>> made = makeBrowser(BrowserKind::kStatic, timeout);
  if (!made) {
    std::cerr << "quor " << verb << ": the browser cannot start: " << made.status().message()
              << "\n";
    return nullptr;
  }
  std::unique_ptr<Browser> browser = std::move(made).value();
  if (const Status started = browser->navigate(source); !started) {
    std::cerr << "quor " << verb << ": " << started.message() << "\n";
    return nullptr;
  }
  if (!waitForLoad(*browser, EventLoop::of(*browser), std::nullopt)) {
    std::cerr << "quor " << verb << ": " << source << ": the page did not finish loading\n";
    return nullptr;
  }
  // The static browser's messages name the address.
  if (auto error = browser->lastLoadError()) {
    std::cerr << "quor " << verb << ": " << *error << "\n";
    return nullptr;
  }
  // A load can end without an error and still leave no document.
  if (browser->document() == nullptr) {
    std::cerr << "quor " << verb << ": " << source << ": nothing was loaded\n";
    return nullptr;
  }
  return browser;
}

}  // namespace quor::cli
