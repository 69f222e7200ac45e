// Starts Chromium the way a program using the backend does and prints the outcome: "started" and
// the environment the start-up chose, or the error on standard error with exit status 1. The
// start-up tests run it under broken environments, since a process starts Chromium only once.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "browser/webengine/webengine_browser.h"

int main() {
  const quor::Status started = quor::StartWebEngine(std::chrono::seconds(5));
  if (!started) {
    std::fprintf(stderr, "%s\n", started.message().c_str());
    return 1;
  }
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? "(unset)" : v;
  };
  std::printf("started\nplatform=%s\nflags=%s\n", env("QT_QPA_PLATFORM"),
              env("QTWEBENGINE_CHROMIUM_FLAGS"));
  return 0;
}
