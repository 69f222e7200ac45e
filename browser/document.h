#pragma once

// The one interface through which the engine and both programs read and act on a page. Two
// backends implement it: static/ (a parsed document in memory, loaded with libcurl, no scripts)
// and, in the desktop programs, a live Chromium page reached through injected script. The engine
// never sees which one it talks to.
//
// Every call runs on the user-interface thread. Element and Document objects are snapshots owned
// by the browser: a pointer returned by Browser::document() stays valid until the next call that
// may change the shown page (navigate, goBack, goForward, processEvents, or a click that
// navigates); ElementPtr handles keep their element alive on their own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "template/status.h"

namespace quor {

class Element;
// Elements are read-only snapshots: nothing a caller does through one changes it.
using ElementPtr = std::shared_ptr<const Element>;
using ElementList = std::vector<ElementPtr>;

class Element {
 public:
  virtual ~Element() = default;

  // Tag name as the document model reports it: upper case for HTML elements ("A", "TD").
  virtual std::string tagName() const = 0;
  // Attribute values; empty when absent.
  virtual std::string id() const = 0;
  virtual std::string className() const = 0;
  virtual std::string title() const = 0;
  // The rendered text of the element and its descendants, UTF-8, line breaks as CR LF.
  virtual std::string innerText() const = 0;
  // The inner text when it has at most maxUtf16Units UTF-16 code units, else nullopt. Backends
  // override this so that a long text is never built in full just to be measured.
  virtual std::optional<std::string> innerTextUpTo(std::size_t maxUtf16Units) const;
  // Markup of the element with and without the element itself, serialised as browsers do.
  virtual std::string outerHtml() const = 0;
  virtual std::string innerHtml() const = 0;
  // The outer HTML when it has at most maxUtf16Units code units, else nullopt.
  virtual std::optional<std::string> outerHtmlUpTo(std::size_t maxUtf16Units) const;
  // For links (A, AREA): the href resolved against the document's address; else empty.
  virtual std::string href() const = 0;
  // The effect of a user's click: a link starts navigating after the call returns (the browser
  // loads it on a later processEvents), a submit button submits its form. Where only a script
  // would act, the static backend does nothing. The element itself stays as it is: what
  // changes is the browser's page.
  virtual Status click() const = 0;
};

class Document {
 public:
  virtual ~Document() = default;

  // Every element inside the body in document order, the body itself excluded; an error when
  // the document is not HTML or has no body.
  virtual Result<ElementList> bodyElements() = 0;
  // Every element of the top document in document order (frames excluded).
  virtual Result<ElementList> allElements() = 0;
  // The document's links (A and AREA elements with an href) in document order.
  virtual Result<ElementList> links() = 0;
  // The document's address.
  virtual std::string url() const = 0;
  // The user's selection: "None" or "Text"; its plain text and HTML (empty without a selection).
  virtual std::string selectionType() const = 0;
  virtual std::string selectionText() const = 0;
  virtual std::string selectionHtml() const = 0;
  // Replaces the document by the written HTML once close() is called; it then has no selection.
  virtual Status write(const std::string& html) = 0;
  virtual Status close() = 0;
  // Number of frames (FRAME and IFRAME) of the top document.
  virtual int framesCount() const = 0;
  // The whole document as markup, serialised as browsers do. By default the outer HTML of its
  // first element; a backend that knows the doctype puts it in front.
  virtual Result<std::string> documentHtml();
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
