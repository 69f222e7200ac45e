#pragma once

// The embedded default browser: pages are loaded with libcurl (http, https, file:// and file
// paths), parsed as HTML5 and read through the Document interface. It runs no scripts: a click
// follows a link or submits a form, and does nothing where only a script would act.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "browser/document.h"
#include "template/version.h"

namespace quor {

// Sent with every request; sites serve their ordinary pages to a browser-like agent.
inline constexpr char kStaticUserAgent[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 " QUOR_PRODUCT_NAME "/" QUOR_VERSION_TEXT;

struct StaticBrowserOptions {
  // A load that has not finished within this time fails.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::string userAgent = kStaticUserAgent;
  // A response or file larger than this fails rather than filling memory; a compressed
  // response is measured as it is decoded.
  std::size_t maxPageBytes = std::size_t{256} << 20;
  // What showing one page may cost in memory, estimated from its size and the nodes of its tree
  // while it is parsed. A page that would need more fails with a message saying so.
  std::size_t memoryBudgetBytes = std::size_t{900} << 20;
  // Keeps the document that a load replaces alive (no longer shown) until the next load begins,
  // so that a caller who took it before clicking the next page can go on reading it, on another
  // thread than the one running the load, while the next page loads and parses. Costs one more
  // document's memory while the next one is shown.
  bool keepReplacedDocument = false;
};

// Makes the load of every static browser fail at once ("interrupted"), the one running and any
// started later, until clearStaticBrowserInterrupt(). Async-signal-safe: meant to be called from
// a SIGINT handler, so that Ctrl-C ends a slow load without waiting for its time-out.
void interruptStaticBrowsers() noexcept;
void clearStaticBrowserInterrupt() noexcept;
bool staticBrowsersInterrupted() noexcept;

// A browser with its own session: cookies live as long as it does.
std::unique_ptr<Browser> createStaticBrowser(StaticBrowserOptions options = {});

// A document parsed from page bytes already in memory, as the static browser shows a page at
// `url` whose Content-Type charset is `charset` (may be empty). It belongs to no browser, so
// clicking one of its elements fails.
std::unique_ptr<Document> parseStaticDocument(std::string_view bytes,
                                              std::string url = "about:blank",
                                              std::string_view charset = {});

}  // namespace quor
