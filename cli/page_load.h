#pragma once

// Loading one page in the static browser for the verbs that look at a page without capturing it
// (check --page, suggest): the load, the wait and the messages when it fails.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "browser/document.h"

namespace quor::cli {

// Loads source (an http or https address, a file:// address or a file path) in the static
// browser and waits for it. Returns the browser showing it, or nullptr after saying on standard
// error, led by "quor VERB: ", why the page cannot be used (it does not load, times out, is not
// HTML). Runs no scripts.
std::unique_ptr<Browser> loadPageFor(std::string_view verb, const std::string& source,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace quor::cli
