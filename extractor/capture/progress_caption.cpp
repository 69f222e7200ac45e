/*
 * Drives the title-bar progress caption. PumpWait pauses by letting the host process events until
 * its tick clock has advanced by the duration, and the marquee and flash pause through it. Each
 * animation saves the caption first, putting kEmptyCaptionReplacement in for an empty one, and
 * sets it back at the end. flashUntilReady repeats FlashCaption until the browser is ready or the
 * optional timeout passes.
 */
#include "extractor/capture/progress_caption.h"

#include <string>

#include "extractor/capture/load_wait.h"

namespace quor {
namespace {

std::string rememberedCaption(const CaptureHost& host) {
  std::string caption = host.caption();
  return caption.empty() ? std::string(kEmptyCaptionReplacement) : caption;
}

// Drops the first character (one UTF-8 sequence) of text.
void dropFirstCharacter(std::string& text) {
  // Skips the continuation bytes (10xxxxxx) that follow the lead byte; on an empty text the erase
  // removes nothing.
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  text.erase(0, n);
}

bool ready(const Browser& browser) { return browser.readyState() == Browser::kReadyStateComplete; }

}  // namespace

void PumpWait(CaptureHost& host, std::chrono::milliseconds duration) {
  const auto start = host.tickCount();
  for (;;) {
    const auto elapsed = host.tickCount() - start;
    if (elapsed >= duration) return;
    // Hands the host the time still left, so with 30 of 50 ms gone it waits at most 20 ms.
    host.processEvents(duration - elapsed);
  }
}

void scrollcaption(CaptureHost& host, std::string_view text) {
  if (!host.animatesCaption()) return;
  const std::string remembered = rememberedCaption(host);
  const std::string full = std::string(kMarqueeLeadIn, ' ') + std::string(text);
  std::string current = full;
  for (int step = 0; step < kMarqueeSteps; ++step) {
    // The 23 lead-in blanks plus a text shorter than 27 characters run out before the 50 steps
    // end, so the marquee starts over.
    if (current.empty()) current = full;
    dropFirstCharacter(current);
    host.setCaption(current);
    host.processEvents(std::chrono::milliseconds(0));
    PumpWait(host, kAnimationPause);
  }
  host.setCaption(remembered);
}

void FlashCaption(CaptureHost& host, const Browser& browser, std::string_view text) {
  if (!host.animatesCaption()) {
    waitForLoad(browser, EventLoop::of(host), 2 * kAnimationPause);
    return;
  }
  const std::string remembered = rememberedCaption(host);
  host.setCaption(std::string());
  PumpWait(host, kAnimationPause);
  // Loading that finished during the blank pause skips the flash text.
  if (ready(browser)) {
    host.setCaption(remembered);
    return;
  }
  host.setCaption(std::string(text) + kFlashSuffix);
  PumpWait(host, kAnimationPause);
  host.setCaption(remembered);
}

Status flashUntilReady(CaptureHost& host, const Browser& browser, std::string_view text,
                       std::optional<std::chrono::milliseconds> timeout, std::string_view what) {
  const auto start = host.tickCount();
  do {
    FlashCaption(host, browser, text);
    if (ready(browser)) break;
    // Checked only after a whole flash, so the error can come about one flash past the timeout.
    if (timeout && host.tickCount() - start >= *timeout) {
      const auto ms = timeout->count();
      // Whole seconds read "5 s", others "1500 ms".
      std::string limit =
          ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
      return Status::error(std::string(what) + " did not finish loading within " + limit + ".");
    }
  } while (true);
  return Status::ok();
}

}  // namespace quor
