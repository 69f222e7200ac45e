/*
 * Implements WebEngineBrowser as a forwarder to one PageBridge, which it shares with the single
 * WebEngineDocument it keeps for its whole life.
 */
#include "browser/webengine/webengine_browser.h"

#include <utility>

#include "browser/webengine/page_bridge.h"

namespace quor {

Result<std::unique_ptr<WebEngineBrowser>> WebEngineBrowser::create(WebEngineOptions options) {
  // The start error is returned as is, and no bridge is made.
  if (Status started = StartWebEngine(); !started) return started;
  return std::unique_ptr<WebEngineBrowser>(
      new WebEngineBrowser(std::make_shared<PageBridge>(options)));
}

// m_bridge is declared before m_document, so it is set first and the document gets the initialized
// pointer.
WebEngineBrowser::WebEngineBrowser(std::shared_ptr<PageBridge> bridge)
    : m_bridge(std::move(bridge)), m_document(std::make_unique<WebEngineDocument>(m_bridge)) {}

WebEngineBrowser::~WebEngineBrowser() = default;

WebEngineDocument* WebEngineBrowser::webEngineDocument() {
  // The same document object serves every load; it is nullptr until a load is asked for and while
  // the last load has failed.
  return m_bridge->hasDocument() ? m_document.get() : nullptr;
}

long long WebEngineBrowser::rendererProcessId() const { return m_bridge->rendererProcessId(); }

QWebEnginePage* WebEngineBrowser::page() const { return m_bridge->page(); }

Status WebEngineBrowser::navigate(const std::string& url) { return m_bridge->navigate(url); }

Document* WebEngineBrowser::document() { return webEngineDocument(); }

int WebEngineBrowser::readyState() const { return m_bridge->readyState(); }

bool WebEngineBrowser::busy() const { return m_bridge->busy(); }

Status WebEngineBrowser::goBack() { return m_bridge->goBack(); }

Status WebEngineBrowser::goForward() { return m_bridge->goForward(); }

std::optional<std::string> WebEngineBrowser::lastLoadError() const {
  return m_bridge->lastLoadError();
}

int WebEngineBrowser::httpStatus() const { return m_bridge->httpStatus(); }

void WebEngineBrowser::setEvents(BrowserEvents events) { m_bridge->setEvents(std::move(events)); }

void WebEngineBrowser::processEvents(std::chrono::milliseconds maxWait) {
  m_bridge->processEvents(maxWait);
}

}  // namespace quor
