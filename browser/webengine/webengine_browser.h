#pragma once

// The Chromium backend: a Browser and its Document over a Qt WebEngine page. No Qt type appears
// here; the page, its signals and the page scripts live behind the PageBridge in the .cpp files.
//
// Every read of the page is one script round trip that returns plain data (browser/snapshot.h).
// The per-element Document/Element interface is served from those snapshots: bodyElements(),
// allElements() and links() each cost one round trip for the whole list; an element reads the
// page again only for what its snapshot left out (a text longer than the snapshot's cap, inner
// HTML) and clicks through its handle.
//
// Error contract: reads return an error Status (never throw) when the page cannot answer: no
// Chromium, a crashed renderer, a script time-out, a document without a body. A click through a
// handle of a document that is no longer shown, or of an element that left the page, is refused
// with an error instead of clicking something else. Element getters that cannot return a Status
// read as empty when the page cannot answer.
//
// Everything runs on the thread that called StartWebEngine(), the Qt GUI thread.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/document.h"
#include "browser/snapshot.h"
#include "template/status.h"

class QWebEnginePage;

namespace quor {

class PageBridge;

// Starts Qt and Chromium for this process, once; later calls return the first call's outcome.
// Creates the QGuiApplication when the program has none. With no DISPLAY and no WAYLAND_DISPLAY
// it selects the offscreen platform (unless QT_QPA_PLATFORM says otherwise); running as root it
// turns Chromium's sandbox off (QTWEBENGINE_DISABLE_SANDBOX=1), which it says once on standard
// error. Flags that keep Chromium off the network are appended to QTWEBENGINE_CHROMIUM_FLAGS.
// Returns an error, never aborts, when the platform plugin or Chromium's helper process is missing
// or when Chromium's first page does not answer within startTimeout. An application object it
// made is destroyed at exit, which shuts Chromium down in order: destroy every WebEngineBrowser
// before main() returns.
Status StartWebEngine(std::chrono::milliseconds startTimeout = std::chrono::seconds(20));

struct WebEngineOptions {
  // How long one page script may take before its call fails.
  std::chrono::milliseconds scriptTimeout{10000};
  // After a click that may start a navigation, how long to wait for it to start before the
  // click returns (a click that navigates then reads as loading at once).
  std::chrono::milliseconds clickNavigationGrace{20};
};

class WebEngineDocument final : public Document {
 public:
  explicit WebEngineDocument(std::shared_ptr<PageBridge> bridge);
  ~WebEngineDocument() override;

  // Document: each read is one round trip; handles stay valid for the document's lifetime (its
  // element numbers are kept in the page's isolated world), and a handle of another document is
  // refused.
  Result<BodySnapshot> bodySnapshot(const SnapshotCaps& caps) override;
  Result<std::vector<NextPageCandidate>> nextPageCandidates(std::string_view linkType,
                                                            std::size_t lookAhead) override;
  Result<std::vector<LinkData>> links() override;
  Status click(const ElementHandle& handle) override;
  // Evaluates a JavaScript expression in the isolated world and returns its value as JSON; an
  // error when it throws. For diagnostics and tests.
  Result<std::string> evaluate(const std::string& expression);

  std::string url() const override;
  std::string selectionType() const override;
  std::string selectionText() const override;
  std::string selectionHtml() const override;
  Status write(const std::string& html) override;
  Status close() override;
  int framesCount() const override;
  Result<std::string> documentHtml() override;

 private:
  std::shared_ptr<PageBridge> m_bridge;
  std::optional<std::string> m_written;  // what write() collected until close()
};

class WebEngineBrowser final : public Browser {
 public:
  // Starts Chromium if needed (StartWebEngine) and opens a page on about:blank; an error when
  // Chromium cannot start.
  static Result<std::unique_ptr<WebEngineBrowser>> create(WebEngineOptions options = {});
  ~WebEngineBrowser() override;

  // The document as its concrete type, for the snapshot calls; nullptr before the first load.
  WebEngineDocument* webEngineDocument();
  // The renderer process of the page (0 when none runs): for tests that end it.
  long long rendererProcessId() const;
  // The Qt page behind this browser, for a window that shows it in a QWebEngineView. The page
  // stays owned by the browser: detach it from the view (setPage(nullptr)) or delete the view
  // before the browser goes.
  QWebEnginePage* page() const;

  // Browser
  Status navigate(const std::string& url) override;
  Document* document() override;
  int readyState() const override;
  bool busy() const override;
  Status goBack() override;
  Status goForward() override;
  std::optional<std::string> lastLoadError() const override;
  int httpStatus() const override;
  void setEvents(BrowserEvents events) override;
  void processEvents(std::chrono::milliseconds maxWait) override;

 private:
  explicit WebEngineBrowser(std::shared_ptr<PageBridge> bridge);

  std::shared_ptr<PageBridge> m_bridge;
  std::unique_ptr<WebEngineDocument> m_document;
};

}  // namespace quor
