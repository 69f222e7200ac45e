#pragma once

// Phone toggling: before a page is read, clicks the links that reveal hidden phone numbers (the
// template's phone-toggle pattern names their texts) and waits for the page after each click.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "browser/document.h"
#include "template/status.h"
#include "template/template.h"

namespace quor {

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
// visited; a click on a link whose page another click replaced is refused. Failures while
// clicking or waiting are ignored for that link and word.
// Fails when no document is shown or its links cannot be read. An empty pattern, or one of blanks
// only, does nothing (the busy cursor is set for any non-empty pattern).
Status CheckToggleTel(Browser& browser, std::string_view pattern, ToggleHost& host);

}  // namespace quor
