/*
 * Waits for a browser load on an EventLoop, which pairs a clock with event processing taken from
 * either the capture host or the browser itself. waitForLoad rechecks the ready state after each
 * round of events.
 */
#include "extractor/capture/load_wait.h"

namespace quor {
namespace {

using std::chrono::milliseconds;

// How long one round of event processing may wait when the wait itself has no limit.
constexpr milliseconds kUnlimitedSlice{200};

}  // namespace

EventLoop EventLoop::of(CaptureHost& host) {
  return {[&host] { return host.tickCount(); },
          [&host](milliseconds maxWait) { host.processEvents(maxWait); }};
}

EventLoop EventLoop::of(Browser& browser) {
  // Only differences of this clock are used, so its epoch does not matter.
  return {[] {
            return std::chrono::duration_cast<milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
          },
          [&browser](milliseconds maxWait) { browser.processEvents(maxWait); }};
}

bool waitForLoad(const Browser& browser, const EventLoop& loop, std::optional<milliseconds> limit) {
  const milliseconds start = loop.now();
  while (browser.readyState() != Browser::kReadyStateComplete) {
    if (!limit) {
      loop.processEvents(kUnlimitedSlice);
      continue;
    }
    // Each round waits only for the time that remains. For example, with a 60000 ms limit and
    // 59850 ms gone, the next round waits at most 150 ms, so the wait never runs past the limit.
    const milliseconds elapsed = loop.now() - start;
    if (elapsed >= *limit) return false;
    loop.processEvents(*limit - elapsed);
  }
  return true;
}

}  // namespace quor
