#pragma once

// An in-memory browser and document for tests of everything that reads or clicks a page. Pages
// are registered by address; a click on a link navigates to its href, and a navigation completes
// after a load time measured in the milliseconds passed to processEvents, so tests drive loading
// with a clock of their own. Switches inject the errors a real page can raise.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "browser/document.h"

namespace quor::testing {

class FakeBrowser;

class FakeElement : public Element {
 public:
  std::string tag = "DIV";
  std::string idValue;
  std::string classValue;
  std::string titleValue;
  std::string text;
  // Markup; when empty, a simple one is made from tag, id, class, href and text.
  std::string outer;
  std::string hrefValue;
  // Runs on click instead of following hrefValue (a script on the page).
  std::function<Status()> onClick;

  // Error switches: every property read throws; click fails.
  bool throwOnRead = false;
  bool failClick = false;
  // How often click() was called; a record kept for the test, not part of the element.
  mutable int clicks = 0;

  FakeBrowser* browser = nullptr;

  std::string tagName() const override { return read(tag); }
  std::string id() const override { return read(idValue); }
  std::string className() const override { return read(classValue); }
  std::string title() const override { return read(titleValue); }
  std::string innerText() const override { return read(text); }
  std::string outerHtml() const override {
    if (!outer.empty()) return read(outer);
    std::string lower;
    for (char c : read(tag)) lower.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    std::string markup = "<" + lower;
    if (!idValue.empty()) markup += " id=\"" + idValue + "\"";
    if (!classValue.empty()) markup += " class=\"" + classValue + "\"";
    if (!hrefValue.empty()) markup += " href=\"" + hrefValue + "\"";
    return markup + ">" + text + "</" + lower + ">";
  }
  std::string innerHtml() const override { return read(text); }
  std::string href() const override { return read(hrefValue); }
  Status click() const override;

 private:
  const std::string& read(const std::string& value) const {
    if (throwOnRead) throw std::runtime_error("element cannot be read");
    return value;
  }
};

using FakeElementPtr = std::shared_ptr<FakeElement>;

class FakeDocument : public Document {
 public:
  explicit FakeDocument(std::string address = "fake://page") : m_url(std::move(address)) {}

  std::vector<FakeElementPtr> elements;

  // Error switches.
  bool failElements = false;  // bodyElements() and allElements() fail
  bool failLinks = false;

  FakeElement& add(FakeElement element) {
    elements.push_back(std::make_shared<FakeElement>(std::move(element)));
    return *elements.back();
  }
  // A line of page text "TAGidclass: text" for a non-anchor element.
  FakeElement& addText(std::string tag, std::string cls, std::string text) {
    FakeElement e;
    e.tag = std::move(tag);
    e.classValue = std::move(cls);
    e.text = std::move(text);
    return add(std::move(e));
  }
  FakeElement& addLink(std::string text, std::string href) {
    FakeElement e;
    e.tag = "A";
    e.text = std::move(text);
    e.hrefValue = std::move(href);
    return add(std::move(e));
  }

  Result<ElementList> bodyElements() override { return list(false); }
  Result<ElementList> allElements() override { return list(false); }
  Result<ElementList> links() override {
    if (failLinks) return Result<ElementList>::failure("links cannot be read");
    return list(true);
  }
  std::string url() const override { return m_url; }
  std::string selectionType() const override { return "None"; }
  std::string selectionText() const override { return {}; }
  std::string selectionHtml() const override { return {}; }
  Status write(const std::string&) override { return Status::error("not supported"); }
  Status close() override { return Status::error("not supported"); }
  int framesCount() const override { return 0; }

  void attach(FakeBrowser* owner) {
    for (auto& e : elements) e->browser = owner;
  }

 private:
  Result<ElementList> list(bool linksOnly) {
    if (failElements) return Result<ElementList>::failure("elements cannot be listed");
    ElementList out;
    for (auto& e : elements) {
      if (linksOnly && (e->tag != "A" || e->hrefValue.empty())) continue;
      out.push_back(e);
    }
    return out;
  }

  std::string m_url;
};

using FakeDocumentPtr = std::shared_ptr<FakeDocument>;

class FakeBrowser : public Browser {
 public:
  static constexpr int kReadyStateLoading = 1;

  // How long (in processEvents time) a navigation takes.
  std::chrono::milliseconds loadTime{120};

  // Registers the document shown for url. A factory makes a fresh document per visit.
  void addPage(const std::string& url, std::function<FakeDocumentPtr()> factory) {
    m_pages[url] = std::move(factory);
  }
  void addPage(const FakeDocumentPtr& document) {
    addPage(document->url(), [document] { return document; });
  }
  // Error switches per address: the load fails with this reason, or never completes.
  void failLoad(const std::string& url, std::string reason) { m_failures[url] = std::move(reason); }
  void neverLoad(const std::string& url) { m_hanging[url] = true; }

  // Shows url at once, as if it had finished loading.
  void show(const std::string& url) {
    startLoad(url);
    finishLoad();
  }

  std::vector<std::string> navigations;
  bool failNavigate = false;

  Status navigate(const std::string& url) override {
    if (failNavigate) return Status::error("navigation refused");
    startLoad(url);
    return Status::ok();
  }
  Document* document() override { return m_document.get(); }
  FakeDocumentPtr fakeDocument() const { return m_document; }
  int readyState() const override { return m_pending ? kReadyStateLoading : kReadyStateComplete; }
  bool busy() const override { return m_pending.has_value(); }
  Status goBack() override { return Status::error("no history"); }
  Status goForward() override { return Status::error("no history"); }
  std::optional<std::string> lastLoadError() const override { return m_lastError; }
  void setEvents(BrowserEvents events) override { m_events = std::move(events); }
  void processEvents(std::chrono::milliseconds maxWait) override {
    if (!m_pending) return;
    m_elapsed += maxWait;
    if (m_hanging.count(*m_pending) || m_elapsed < loadTime) return;
    finishLoad();
  }

 private:
  void startLoad(const std::string& url) {
    navigations.push_back(url);
    m_pending = url;
    m_elapsed = std::chrono::milliseconds(0);
    m_lastError.reset();
    if (m_events.beforeNavigate) m_events.beforeNavigate(url);
  }
  void finishLoad() {
    const std::string url = *m_pending;
    m_pending.reset();
    if (auto f = m_failures.find(url); f != m_failures.end()) {
      m_lastError = f->second;
      m_document.reset();
      if (m_events.loadFailed) m_events.loadFailed(url, f->second);
      return;
    }
    auto page = m_pages.find(url);
    if (page == m_pages.end()) {
      m_lastError = "no such page: " + url;
      m_document.reset();
      return;
    }
    m_document = page->second();
    m_document->attach(this);
    if (m_events.documentComplete) m_events.documentComplete(url);
  }

  std::map<std::string, std::function<FakeDocumentPtr()>> m_pages;
  std::map<std::string, std::string> m_failures;
  std::map<std::string, bool> m_hanging;
  FakeDocumentPtr m_document;
  std::optional<std::string> m_pending;
  std::chrono::milliseconds m_elapsed{0};
  std::optional<std::string> m_lastError;
  BrowserEvents m_events;
};

inline Status FakeElement::click() const {
  if (failClick) return Status::error("click failed");
  ++clicks;
  if (onClick) return onClick();
  if (!hrefValue.empty() && browser != nullptr) return browser->navigate(hrefValue);
  return Status::ok();
}

}  // namespace quor::testing
