// Starts Chromium the way a program using the backend does and prints the outcome: "started",
// or the error on standard error with exit status 1. The start-up tests run it under broken
// environments, since a process starts Chromium only once.

#include <chrono>
#include <cstdio>

#include "browser/webengine/webengine_browser.h"

int main() {
  const quor::Status started = quor::StartWebEngine(std::chrono::seconds(5));
  if (!started) {
    std::fprintf(stderr, "%s\n", started.message().c_str());
    return 1;
  }
  std::puts("started");
  return 0;
}
