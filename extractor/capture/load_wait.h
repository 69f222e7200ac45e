#pragma once

// The one wait for a page to finish loading, shared by the capture driver (on its host's events
// and clock) and the command line (on the browser's own events and the steady clock).

#include <chrono>
#include <functional>
#include <optional>

#include "browser/document.h"
#include "extractor/capture/capture_host.h"

namespace quor {

// How long a page may take to load before the wait for it gives up, unless the user chose
// otherwise (quor extract --timeout).
inline constexpr std::chrono::seconds kDefaultPageLoadTimeout{60};

// What a wait runs on: a monotonic clock, and the processing of pending events, which returns
// when some were handled or maxWait has passed and never spins.
struct EventLoop {
  std::function<std::chrono::milliseconds()> now;
  std::function<void(std::chrono::milliseconds maxWait)> processEvents;

  // The host's events and clock: the window stays responsive, and the host's handlers (a nested
  // capture among them) run during the wait. REQUIRES: host outlives the loop.
  static EventLoop of(CaptureHost& host);
  // The browser's own loading on the steady clock, for a caller without a window.
  // REQUIRES: browser outlives the loop.
  static EventLoop of(Browser& browser);
};

// Handles events until the browser reports the complete ready state, or `limit` has passed on the
// loop's clock; without a limit, for as long as the load takes (the browser's own time-out ends a
// load that hangs). Returns whether the browser is ready. Checks before the first wait, so a
// browser that is ready already costs no event processing.
bool waitForLoad(const Browser& browser, const EventLoop& loop,
                 std::optional<std::chrono::milliseconds> limit);

}  // namespace quor
