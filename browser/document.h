#pragma once

// The one interface through which the engine and both programs read and act on a page. Two
// backends implement it: static/ (a parsed document in memory, loaded with libcurl, no scripts)
// and, in the desktop programs, a live Chromium page reached through injected script. The engine
// never sees which one it talks to.
//
// Every call runs on the user-interface thread. A Document pointer returned by
// Browser::document() stays valid until the next call that may change the shown page (navigate,
// goBack, goForward, processEvents, or a click that navigates); callers ask for it again after
// such a call.
//
// The document is read in one call per operation, each returning plain data (browser/snapshot.h):
// over a page reached by script every call is one round trip, never one per element.
//
// Error contract: no call throws. A read that fails as a whole (no document body, not an HTML
// document, a page script that cannot answer) returns an error; an element that vanished while
// it was read reads as empty. click() returns an error when the element cannot be clicked, also
// when its handle comes from a page that is no longer shown: it never clicks another element.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/snapshot.h"
#include "template/status.h"

namespace quor {

// True when an element with this tag name is itself a next-page candidate: its tag name, with
// a-z raised to A-Z, is "A" or equals linkType (a non-empty tag name in capitals).
bool isNextPageCandidateTag(std::string_view tagName, std::string_view linkType);

// Called with each element of the body in turn and the number of elements still to come.
using BodyElementVisitor = std::function<void(const ElementData& element, std::size_t toCome)>;

class Document {
 public:
  virtual ~Document() = default;

  // Every element inside the body in document order, the body itself excluded, with its texts
  // up to caps; an error when the document is not HTML or has no body.
  virtual Result<BodySnapshot> bodySnapshot(const SnapshotCaps& caps) = 0;
  // Hands the elements bodySnapshot lists to `visit`, one at a time, in the same order and with
  // the same data, and how many are still to come; the same errors. The element is valid only
  // during the call. This one takes the snapshot first; a backend that holds the page in memory
  // overrides it so that a large page is never copied whole.
  virtual Status forEachBodyElement(const SnapshotCaps& caps, const BodyElementVisitor& visit);
  // The elements of the top document (frames excluded) that a next-page rule may pick, in
  // document order: every element whose tag name, with a-z raised to A-Z, is "A" or equals
  // linkType (when linkType is not empty), and the lookAhead elements that follow each of them.
  // Positions count all elements of the document. An error when the document is not HTML.
  virtual Result<std::vector<NextPageCandidate>> nextPageCandidates(std::string_view linkType,
                                                                    std::size_t lookAhead) = 0;
  // The document's links (A and AREA elements with an href) in document order, with their whole
  // texts; an error when the document is not HTML.
  virtual Result<std::vector<LinkData>> links() = 0;
  // The effect of a user's click on the element the handle names: a link starts navigating after
  // the call returns (the browser loads it on a later processEvents), a submit button submits its
  // form. Where only a script would act, the static backend does nothing. An error when the
  // handle is not one of the shown page's (an older page, another document) or the click cannot
  // be carried out.
  virtual Status click(const ElementHandle& handle) = 0;
  // The document's address.
  virtual std::string url() const = 0;
  // The user's selection: "None" or "Text"; its plain text and HTML (empty without a selection).
  virtual std::string selectionType() const = 0;
  virtual std::string selectionText() const = 0;
  virtual std::string selectionHtml() const = 0;
  // Replaces the document by the written HTML once close() is called; it then has no selection,
  // and handles taken before refuse to click.
  virtual Status write(const std::string& html) = 0;
  virtual Status close() = 0;
  // Number of frames (FRAME and IFRAME) of the top document.
  virtual int framesCount() const = 0;
  // The whole document as markup, serialised as browsers do, the doctype in front when the
  // backend knows it; an error when the document is not HTML.
  virtual Result<std::string> documentHtml() = 0;
  // Whether the document carries scripts (a SCRIPT element, an event handler attribute "on...",
  // a "javascript:" address), when the backend knows it without reading the whole markup;
  // nullopt when it does not.
  virtual std::optional<bool> carriesScripts() const { return std::nullopt; }
};

// Loading events, raised as loading proceeds. Any of them may be left empty.
struct BrowserEvents {
  std::function<void(const std::string& url)> beforeNavigate;
  std::function<void(const std::string& url)> navigateComplete;
  std::function<void()> downloadBegin;
  std::function<void()> downloadComplete;
  // progress and maximum; progress -1 means none.
  std::function<void(int progress, int maximum)> progressChange;
  std::function<void(const std::string& url)> documentComplete;
  // A load that failed (DNS, refused, time-out): the address and a readable reason.
  std::function<void(const std::string& url, const std::string& error)> loadFailed;
};

class Browser {
 public:
  static constexpr int kReadyStateComplete = 4;

  virtual ~Browser() = default;

  // Starts loading the unchanged text as an address (http, https, file:// or a file path).
  virtual Status navigate(const std::string& url) = 0;
  // The shown top document, or nullptr when there is none.
  virtual Document* document() = 0;
  // 4 exactly when the shown document has finished loading; another value while a load runs.
  virtual int readyState() const = 0;
  virtual bool busy() const = 0;
  // History steps; an error when there is none.
  virtual Status goBack() = 0;
  virtual Status goForward() = 0;
  // The error of the last load, if it failed; cleared when a new load starts.
  virtual std::optional<std::string> lastLoadError() const = 0;
  // The HTTP status of the response that brought the shown document (404 for a "Not Found"
  // page, which is shown as browsers show it); 0 when the document did not come over HTTP or the
  // backend cannot tell.
  virtual int httpStatus() const { return 0; }
  virtual void setEvents(BrowserEvents events) = 0;
  // Runs pending browser work (a load started by navigate or a click) for up to maxWait. The
  // static backend loads here; a backend driven by an application event loop may do nothing.
  virtual void processEvents(std::chrono::milliseconds maxWait) = 0;
};

}  // namespace quor
