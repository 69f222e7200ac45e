#pragma once

// The progress line in the main window's title bar: a scrolling marquee and a short flash, both
// pausing by processing events so that the window and the browser stay responsive.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "browser/document.h"
#include "extractor/capture/capture_host.h"

namespace quor {

// Shown in place of an empty caption when a marquee or flash restores the caption.
inline constexpr char kEmptyCaptionReplacement[] = QUOR_PRODUCT_NAME QUOR_VERSION_TEXT;
inline constexpr int kMarqueeLeadIn = 23;  // blanks in front of the marquee text
inline constexpr int kMarqueeSteps = 50;
inline constexpr std::chrono::milliseconds kAnimationPause{50};
inline constexpr char kFlashSuffix[] = " - QuorPages working for you -- Please wait...";

// Pauses for `duration` of the host's clock while the host keeps handling events. Returns as
// soon as the time is up; waits inside the host's event processing, never by spinning.
void PumpWait(CaptureHost& host, std::chrono::milliseconds duration);

// Scrolls `text` through the caption, one character to the left per step for kMarqueeSteps
// steps of kAnimationPause (about 2.5 s), then restores the caption. A host that animates no
// caption returns at once.
void scrollcaption(CaptureHost& host, std::string_view text);

// Blanks the caption for kAnimationPause; if the browser is still loading then, shows `text`
// followed by kFlashSuffix for another kAnimationPause. Then restores the caption. On a host that
// animates no caption, lets the browser load for at most the same time and returns as soon as it
// is ready, touching no caption.
void FlashCaption(CaptureHost& host, const Browser& browser, std::string_view text);

// Flashes `text` (at least once) until the browser reports the complete ready state. Fails with a
// message naming `what` when `timeout` is set and has passed first.
Status flashUntilReady(CaptureHost& host, const Browser& browser, std::string_view text,
                       std::optional<std::chrono::milliseconds> timeout, std::string_view what);

}  // namespace quor
