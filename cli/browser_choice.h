#pragma once

// Which browser a verb loads its pages in (--browser static|webengine), and how it gets one.
//
// The verbs live in the quor_cli library, shared by two binaries: `quor`, which links only the
// embedded static browser and no Qt, and `quor-webengine`, which links the Chromium backend too.
// Each binary's main() says what it can make (setBrowserFactory). A verb asked for a browser its
// binary cannot make hands the whole command over to the sibling binary that can.

#include <CLI/CLI.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "browser/document.h"
#include "extractor/capture/load_wait.h"
#include "template/status.h"

namespace quor::cli {

enum class BrowserKind { kStatic, kWebEngine };

// "static", "webengine".
std::string_view browserName(BrowserKind kind);

// The Chromium browser's maker; the binary that links the backend provides it.
using WebEngineMaker = std::function<Result<std::unique_ptr<Browser>>()>;

// Called by main() before the command line is parsed: the command line (kept for a hand-over) and
// the Chromium maker (empty in the binary without Qt). argv must live until main() returns.
void setBrowserFactory(int argc, char** argv, WebEngineMaker webEngine);

// Adds --browser to a verb; the choice lands in kind (static by default).
void addBrowserOption(CLI::App& verb, BrowserKind& kind);

// Whether this binary makes browsers of this kind itself.
bool canMake(BrowserKind kind);

// Replaces this process with quor-webengine from the folder of this program (/proc/self/exe),
// with the same arguments. Returns only when that cannot be done, having said why on standard
// error: the verb then ends with exit status 2, having run nothing.
void handOverToWebEngineBinary(std::string_view verb);

// Makes a browser of this kind. REQUIRES: canMake(kind). loadTimeout bounds each load of the
// static browser; the Chromium browser has no load time-out of its own (the verbs bound their
// waits). An error when the browser cannot start (Chromium without a display or its helper).
Result<std::unique_ptr<Browser>> makeBrowser(BrowserKind kind,
                                             std::chrono::milliseconds loadTimeout);

// The browser's own events on the steady clock, in slices of at most 100 ms, on a clock that runs
// out at once when interrupted() turns true: a wait for a load (which has a limit) then ends
// without waiting for the load. For Ctrl-C under a browser whose loads cannot be cut short from
// a signal handler. REQUIRES: browser outlives the loop.
EventLoop interruptibleLoop(Browser& browser, std::function<bool()> interrupted);

// Whether a page's markup holds scripts: a SCRIPT element, an event-handler attribute (onclick=
// and the like) or a javascript: address. The static browser runs none of them.
bool markupHasScripts(std::string_view html);

}  // namespace quor::cli
