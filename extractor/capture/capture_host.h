#pragma once

// The window that runs captures, as the capture code sees it. The extractor's main window
// implements it with real widgets, the command line with a progress line on standard error, and
// the tests with a fake that records every change and drives a clock of its own.

#include <chrono>
#include <string>

#include "template/version.h"

namespace quor {

// The caption of the main window while no capture runs.
inline constexpr char kIdleCaption[] = QUOR_PRODUCT_NAME " Extractor " QUOR_VERSION_TEXT;

enum class Cursor { kNormal, kBusy };

class CaptureHost {
 public:
  virtual ~CaptureHost() = default;

  // The main window's title bar, used as the progress line.
  virtual std::string caption() const = 0;
  virtual void setCaption(const std::string& caption) = 0;

  // The main window's cursor.
  virtual Cursor cursor() const = 0;
  virtual void setCursor(Cursor cursor) = 0;

  // The Capture button; disabled while a capture cycle runs.
  virtual bool captureEnabled() const = 0;
  virtual void setCaptureEnabled(bool enabled) = 0;

  // The automatic-mode switch: true means "go on with the next page". Read once per cycle.
  virtual bool autoMode() const = 0;

  // A message box with a fixed text for a command that cannot proceed.
  virtual void showMessage(const std::string& text) = 0;
  // The application's report of an error that ended a capture.
  virtual void showError(const std::string& text) = 0;

  // Status bar panel `panel` (0-based) shows `text`.
  virtual void setStatusText(int panel, const std::string& text) = 0;
  // Appends one line to the debug pane (kept whether the pane is visible or not).
  virtual void appendDebugLine(const std::string& line) = 0;

  // Sets the idle caption and shows the number of result rows in status panel 1.
  virtual void displaycount() = 0;

  // Called after each captured page, once its rows are in and displaycount has run; pageNumber
  // counts the pages of the current chain from 1. Hosts that report progress per page use it.
  virtual void pageCaptured(int pageNumber, const std::string& url) {
    (void)pageNumber;
    (void)url;
  }

  // Handles the events that are pending (user input, browser loading), waiting at most maxWait
  // for one to arrive; returns when some were handled or maxWait has passed. With maxWait zero it
  // only handles what is already pending. Never spins: an idle host blocks until the time is up.
  // Handlers run inside this call, a nested capture among them.
  virtual void processEvents(std::chrono::milliseconds maxWait) = 0;

  // A monotonic millisecond clock (the tick count that pauses measure).
  virtual std::chrono::milliseconds tickCount() const = 0;

  // False for a host without a title bar to animate: the marquee is skipped, and a flash shows
  // nothing and only lets the browser load, ending as soon as the browser is ready.
  virtual bool animatesCaption() const { return true; }
};

}  // namespace quor
