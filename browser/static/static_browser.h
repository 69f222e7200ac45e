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

namespace quor {

// Sent with every request; sites serve their ordinary pages to a browser-like agent.
inline constexpr char kStaticUserAgent[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 QuorPages/2.0.3";

struct StaticBrowserOptions {
  // A load that has not finished within this time fails.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::string userAgent = kStaticUserAgent;
  // A response larger than this fails rather than filling memory.
  std::size_t maxPageBytes = std::size_t{256} << 20;
};

// A browser with its own session: cookies live as long as it does.
std::unique_ptr<Browser> createStaticBrowser(StaticBrowserOptions options = {});

// A document parsed from page bytes already in memory, as the static browser shows a page at
// `url` whose Content-Type charset is `charset` (may be empty). It belongs to no browser, so
// clicking one of its elements fails.
std::unique_ptr<Document> parseStaticDocument(std::string_view bytes,
                                              std::string url = "about:blank",
                                              std::string_view charset = {});

}  // namespace quor
