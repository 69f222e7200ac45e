#pragma once

// An in-memory browser and document for tests of everything that reads or clicks a page. Pages
// are registered by address; a click on a link navigates to its href, and a navigation completes
// after a load time measured in the milliseconds passed to processEvents, so tests drive loading
// with a clock of their own. Every document shown is a new page: handles read before it refuse to
// click. Switches inject the errors a real page can raise.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/document.h"
#include "template/utf16.h"

namespace quor::testing {

class FakeBrowser;

// One element of a fake page: plain values that the document's reads copy.
struct FakeElement {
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

  // Error switches: the element vanished while the page was read (every property reads as
  // empty); its click fails.
  bool vanished = false;
  bool failClick = false;
  // How often the document clicked it; a record kept for the test, not part of the element.
  int clicks = 0;

  std::string outerHtml() const {
    if (vanished) return {};
    if (!outer.empty()) return outer;
    std::string lower;
    for (char c : tag) lower.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    std::string markup = "<" + lower;
    if (!idValue.empty()) markup += " id=\"" + idValue + "\"";
    if (!classValue.empty()) markup += " class=\"" + classValue + "\"";
    if (!hrefValue.empty()) markup += " href=\"" + hrefValue + "\"";
    return markup + ">" + text + "</" + lower + ">";
  }
  // A property as a read sees it.
  const std::string& read(const std::string& value) const {
    static const std::string kEmpty;
    return vanished ? kEmpty : value;
  }
};

using FakeElementPtr = std::shared_ptr<FakeElement>;

class FakeDocument : public Document {
 public:
  explicit FakeDocument(std::string address = "fake://page") : m_url(std::move(address)) {}

  std::vector<FakeElementPtr> elements;

  // Error switches.
  bool failElements = false;  // bodySnapshot() and nextPageCandidates() fail
  bool failLinks = false;
  // The page is replaced right after each read answers, as when a script rewrites it between
  // the read and the click: handles from that read then refuse to click.
  bool replacedAfterRead = false;
  // Calls of bodySnapshot, nextPageCandidates and links; a record for tests that count trips.
  int reads = 0;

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

  // Makes the document a new page: handles read before refuse to click.
  void newPage() { m_page = nextPageId(); }
  ElementHandle handleOf(std::size_t index) const {
    return {m_page, static_cast<std::uint32_t>(index)};
  }

  Result<BodySnapshot> bodySnapshot(const SnapshotCaps& caps) override {
    ++reads;
    if (failElements) return Result<BodySnapshot>::failure("elements cannot be listed");
    BodySnapshot snapshot;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const FakeElement& e = *elements[i];
      ElementData& data = snapshot.elements.emplace_back();
      data.handle = handleOf(i);
      data.tagName = e.read(e.tag);
      data.id = e.read(e.idValue);
      data.className = e.read(e.classValue);
      data.title = e.read(e.titleValue);
      data.innerText = upTo(e.read(e.text), caps.innerTextUnits);
      if (data.tagName == "A" || data.tagName == "a") {
        data.outerHtml = upTo(e.outerHtml(), caps.linkHtmlUnits);
      }
      data.href = e.read(e.hrefValue);
    }
    afterRead();
    return snapshot;
  }
  Result<std::vector<NextPageCandidate>> nextPageCandidates(std::string_view linkType,
                                                            std::size_t lookAhead) override {
    ++reads;
    if (failElements) {
      return Result<std::vector<NextPageCandidate>>::failure("elements cannot be listed");
    }
    std::vector<NextPageCandidate> out;
    std::size_t includeUntil = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const FakeElement& e = *elements[i];
      if (isNextPageCandidateTag(e.read(e.tag), linkType)) {
        includeUntil = std::max(includeUntil, i + 1 + lookAhead);
      }
      if (i >= includeUntil) continue;
      out.push_back({handleOf(i), i, e.read(e.tag), e.read(e.idValue), e.read(e.classValue),
                     e.read(e.titleValue), e.read(e.text), e.outerHtml(), e.read(e.hrefValue)});
    }
    afterRead();
    return out;
  }
  Result<std::vector<LinkData>> links() override {
    ++reads;
    if (failLinks) return Result<std::vector<LinkData>>::failure("links cannot be read");
    std::vector<LinkData> out;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const FakeElement& e = *elements[i];
      if (e.tag != "A" || e.hrefValue.empty()) continue;
      out.push_back({handleOf(i), e.read(e.text), e.read(e.hrefValue)});
    }
    afterRead();
    return out;
  }
  Status click(const ElementHandle& handle) override;
  std::string url() const override { return m_url; }
  std::string selectionType() const override { return "None"; }
  std::string selectionText() const override { return {}; }
  std::string selectionHtml() const override { return {}; }
  Status write(const std::string&) override { return Status::error("not supported"); }
  Status close() override { return Status::error("not supported"); }
  int framesCount() const override { return 0; }
  Result<std::string> documentHtml() override {
    std::string html = "<html><body>";
    for (const FakeElementPtr& e : elements) html += e->outerHtml();
    return html + "</body></html>";
  }

  void attach(FakeBrowser* owner) { m_browser = owner; }

 private:
  static std::uint64_t nextPageId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
  }
  static std::optional<std::string> upTo(const std::string& text, std::size_t maxUnits) {
    if (utf16LongerThan(text, maxUnits)) return std::nullopt;
    return text;
  }
  void afterRead() {
    if (replacedAfterRead) newPage();
  }

  std::string m_url;
  std::uint64_t m_page = nextPageId();
  FakeBrowser* m_browser = nullptr;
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
    m_document->newPage();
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

inline Status FakeDocument::click(const ElementHandle& handle) {
  if (handle.page != m_page) {
    return Status::error("The element belongs to a page that is no longer shown.");
  }
  if (handle.index >= elements.size()) return Status::error("no such element");
  // Held: a script run by the click may change the document's elements.
  const FakeElementPtr element = elements[handle.index];
  if (element->failClick) return Status::error("click failed");
  ++element->clicks;
  if (element->onClick) return element->onClick();
  if (!element->hrefValue.empty() && m_browser != nullptr) {
    return m_browser->navigate(element->hrefValue);
  }
  return Status::ok();
}

}  // namespace quor::testing
