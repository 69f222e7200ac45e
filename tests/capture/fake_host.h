#pragma once

// A capture host for tests: records every change the capture code makes to the window, and
// keeps a clock that moves only when events are processed, passing the same time to the fake
// browser so that pages load as the waits go by.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "extractor/capture/capture_host.h"
#include "extractor/results/result_list.h"
#include "tests/support/fake_browser.h"

namespace quor::testing {

class FakeHost : public CaptureHost {
 public:
  explicit FakeHost(FakeBrowser* browser = nullptr) : m_browser(browser) {}

  struct CaptionChange {
    std::chrono::milliseconds at;
    std::string caption;
  };

  // Recorded window state.
  std::string captionText;
  std::vector<CaptionChange> captions;
  Cursor cursorValue = Cursor::kNormal;
  bool enabled = true;
  bool automatic = true;
  bool animates = true;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::map<int, std::string> panels;
  std::vector<std::string> debugLines;
  std::vector<std::pair<int, std::string>> pages;
  // A trace of the capture steps the host sees, for checks on their order.
  std::vector<std::string> trace;
  int processEventsCalls = 0;

  // Called by displaycount for the row count shown in panel 1, which it words as the window does.
  std::function<std::size_t()> rowCount = [] { return std::size_t{0}; };
  // Runs inside processEvents after the time has moved, as a window's handlers would.
  std::function<void()> onEvents;

  std::chrono::milliseconds now{0};
  // When set, each processEvents call returns after at most this much time, as when an event
  // arrives before the wait is over.
  std::chrono::milliseconds eventStep{0};

  std::string caption() const override { return captionText; }
  void setCaption(const std::string& text) override {
    captionText = text;
    captions.push_back({now, text});
  }
  Cursor cursor() const override { return cursorValue; }
  void setCursor(Cursor c) override { cursorValue = c; }
  bool captureEnabled() const override { return enabled; }
  void setCaptureEnabled(bool e) override {
    enabled = e;
    trace.push_back(e ? "enable" : "disable");
  }
  bool autoMode() const override { return automatic; }
  void showMessage(const std::string& text) override {
    messages.push_back(text);
    trace.push_back("message");
  }
  void showError(const std::string& text) override {
    errors.push_back(text);
    trace.push_back("error");
  }
  void setStatusText(int panel, const std::string& text) override { panels[panel] = text; }
  void appendDebugLine(const std::string& line) override {
    debugLines.push_back(line);
    trace.push_back("next page");
  }
  void displaycount() override {
    setCaption(kIdleCaption);
    panels[1] = entryCountText(rowCount());
    trace.push_back("displaycount");
  }
  void pageCaptured(int pageNumber, const std::string& url) override {
    pages.emplace_back(pageNumber, url);
    trace.push_back("page " + std::to_string(pageNumber));
  }
  void processEvents(std::chrono::milliseconds maxWait) override {
    ++processEventsCalls;
    const auto step = eventStep.count() > 0 && eventStep < maxWait ? eventStep : maxWait;
    now += step;
    if (m_browser != nullptr) m_browser->processEvents(step);
    if (onEvents) onEvents();
  }
  std::chrono::milliseconds tickCount() const override { return now; }
  bool animatesCaption() const override { return animates; }

  // The captions set, without their times.
  std::vector<std::string> captionTexts() const {
    std::vector<std::string> out;
    for (const auto& c : captions) out.push_back(c.caption);
    return out;
  }
  bool everShowed(const std::string& text) const {
    for (const auto& c : captions) {
      if (c.caption == text) return true;
    }
    return false;
  }

 private:
  FakeBrowser* m_browser;
};

}  // namespace quor::testing
