#pragma once

// Phone toggling: before a page is read, clicks the links that reveal hidden phone numbers (the
// template's phone-toggle pattern names their texts) and waits for the page after each click.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "browser/document.h"
#include "template/status.h"

namespace quor {

// At most this many words of a toggle pattern or next-page alternatives are used.
inline constexpr std::size_t kMaxDelimitedItems = 256;

// Splits a "|"-separated list as the templates write them:
// - "|" separates items; outside double quotes every run of characters with codes 1 to 32 also
//   separates them, and such runs at either end and around a "|" are skipped;
// - an item that begins with a double quote runs to the closing quote (or the end of the text),
//   may hold blanks and "|", and "" inside it stands for one quote; characters right after the
//   closing quote begin the next item; a quote inside an unquoted item is an ordinary character;
// - two "|" with nothing or only blanks between them yield an empty item, as does a "|" at the
//   very start, and a "|" that is the very last character yields an empty last item;
// - a text of blanks only yields no items.
// Only the first maxItems items are returned; a NUL character ends the text.
std::vector<std::string> SplitDelimitedText(std::string_view text,
                                            std::size_t maxItems = kMaxDelimitedItems);

// What phone toggling needs from the window that runs it.
class ToggleHost {
 public:
  virtual ~ToggleHost() = default;
  // The main window shows the busy cursor (the capture cycle restores it at its end).
  virtual void setBusyCursor() = 0;
  // Called after the click on link number linkIndex (0-based): shows progress at least once,
  // also when the click started no load, and returns when the browser has finished loading.
  // An error (such as a load that never finished) is ignored like a failed click.
  virtual Status waitAfterToggle(int linkIndex) = 0;
};

// Clicks, in link order, every link of the shown document whose inner text equals one of the
// pattern's words exactly (case-sensitive), once per equal word, waiting through host after each
// click. The links are read once before the first click, so links that clicks add are not
// visited. Failures while comparing, clicking or waiting are ignored for that link and word.
// Fails when no document is shown or its links cannot be read. An empty pattern, or one of blanks
// only, does nothing (the busy cursor is set for any non-empty pattern).
Status CheckToggleTel(Browser& browser, std::string_view pattern, ToggleHost& host);

}  // namespace quor
