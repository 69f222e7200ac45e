#pragma once

// The fixture site of tests/fixtures/site served over loopback, with one page held back, for the
// tests that act while a page is loading (Ctrl-C, a renderer that dies, a time-out).

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/loopback_server.h"
#include "tests/support/slurp.h"

namespace quor::testing {

// The page a chain test holds back; the fixtures link to it as "slow.html".
inline constexpr char kSlowPage[] = "/slow.html";

// Serves the .html files of folder; kSlowPage answers slowBody after slowDelay (the wait ends
// early when the server stops). Anything else, and any path with "..", is 404.
inline LoopbackServer::Handler fixtureSite(std::string folder, std::chrono::milliseconds slowDelay,
                                           std::string slowBody = "<p>late</p>") {
  return [folder = std::move(folder), slowDelay,
          slowBody = std::move(slowBody)](const HttpRequest& request) {
    const std::string path = request.path();
    if (path == kSlowPage) {
      HttpResponse slow = HttpResponse::html(slowBody);
      slow.delay = slowDelay;
      return slow;
    }
    if (path.find("..") != std::string::npos || path.size() < 2) return HttpResponse::notFound();
    const std::filesystem::path file = std::filesystem::path(folder) / path.substr(1);
    if (file.extension() != ".html" || !std::filesystem::is_regular_file(file)) {
      return HttpResponse::notFound();
    }
    return HttpResponse::html(slurp(file.string()));
  };
}

// Waits (at most 30 s) until the server has been asked for path, then a moment more: the request
// is read before the client starts waiting for its answer.
inline bool waitForRequest(const LoopbackServer& server, const std::string& path) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < giveUp) {
    for (const HttpRequest& request : server.requests()) {
      if (request.path() == path) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace quor::testing
