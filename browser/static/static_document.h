#pragma once

// The Document and Element of the static browser, over a parsed dom::Tree.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/document.h"
#include "browser/static/dom.h"
#include "browser/static/inner_text.h"

namespace quor::staticbrowser {

// A load a click asks for.
struct NavigationRequest {
  std::string url;
  std::string method = "GET";
  std::string body;         // POST only
  std::string contentType;  // POST only
  std::string referrer;
};

// Implemented by the browser; a document reaches it through a weak pointer, so an element
// that outlives its browser fails cleanly.
class NavigationTarget {
 public:
  virtual ~NavigationTarget() = default;
  // Starts a load, unless `documentSerial` no longer names the shown document.
  virtual Status requestNavigation(NavigationRequest request, std::uint64_t documentSerial) = 0;
  // A jump within the shown document ("#part"): a new address and history entry, no load.
  virtual Status navigateWithinDocument(const std::string& url, std::uint64_t documentSerial) = 0;
};

class PageData;

class StaticElement final : public Element {
 public:
  StaticElement(const PageData* page, std::uint32_t node) : m_page(page), m_node(node) {}

  std::string tagName() const override;
  std::string id() const override;
  std::string className() const override;
  std::string title() const override;
  std::string innerText() const override;
  std::optional<std::string> innerTextUpTo(std::size_t maxUtf16Units) const override;
  std::string outerHtml() const override;
  std::string innerHtml() const override;
  std::optional<std::string> outerHtmlUpTo(std::size_t maxUtf16Units) const override;
  std::string href() const override;
  Status click() const override;

  std::uint32_t node() const { return m_node; }

 private:
  const PageData* m_page;
  std::uint32_t m_node;
};

// One parsed page: the tree, its inner texts and its elements. Shared by the document and by
// every ElementPtr handed out, which keeps it alive.
class PageData : public std::enable_shared_from_this<PageData> {
 public:
  PageData(dom::Tree tree, std::string url, std::string encoding, bool isHtml);
  PageData(const PageData&) = delete;
  PageData& operator=(const PageData&) = delete;

  const dom::Tree& tree() const { return m_tree; }
  const dom::TextIndex& text() const { return *m_text; }
  const std::string& url() const { return m_url; }
  // The address relative links resolve against: the first BASE href, else the page address.
  const std::string& baseUrl() const { return m_baseUrl; }
  const std::string& encoding() const { return m_encoding; }
  bool isHtml() const { return m_isHtml; }

  Result<ElementList> bodyElements() const;
  ElementList allElements() const;
  ElementList links() const;
  int framesCount() const;
  std::string serializeDocument() const;

  void attach(std::weak_ptr<NavigationTarget> target, std::uint64_t serial) {
    m_target = std::move(target);
    m_serial = serial;
  }
  const std::weak_ptr<NavigationTarget>& target() const { return m_target; }
  std::uint64_t serial() const { return m_serial; }
  Status click(std::uint32_t node) const;

 private:
  ElementPtr handle(std::size_t elementIndex) const;

  dom::Tree m_tree;
  std::unique_ptr<dom::TextIndex> m_text;
  std::string m_url;
  std::string m_baseUrl;
  std::string m_encoding;
  bool m_isHtml;
  // Every element outside template contents, in document order (node indices ascend).
  std::vector<StaticElement> m_elements;
  std::weak_ptr<NavigationTarget> m_target;
  std::uint64_t m_serial = 0;
};

class StaticDocument final : public Document {
 public:
  explicit StaticDocument(std::shared_ptr<PageData> page) : m_page(std::move(page)) {}

  Result<ElementList> bodyElements() override;
  Result<ElementList> allElements() override;
  Result<ElementList> links() override;
  std::string url() const override { return m_url.empty() ? m_page->url() : m_url; }
  std::string selectionType() const override { return "None"; }
  std::string selectionText() const override { return {}; }
  std::string selectionHtml() const override { return {}; }
  Status write(const std::string& html) override;
  Status close() override;
  int framesCount() const override { return m_page->framesCount(); }
  Result<std::string> documentHtml() override;

  const PageData& page() const { return *m_page; }
  // After a jump within the page ("#part") the address changes but the page stays.
  void setUrl(std::string url) { m_url = std::move(url); }

 private:
  std::shared_ptr<PageData> m_page;
  std::string m_url;
  std::string m_written;
  bool m_writing = false;
};

// Builds the load a click on `node` asks for: the link it is in, or the form its submit button
// submits. nullopt when the click only a script would act on.
struct ClickAction {
  enum class Kind { kNone, kNavigate, kFragment, kUnsupported } kind = Kind::kNone;
  NavigationRequest request;
  std::string problem;  // kUnsupported: why the click cannot be carried out
};
ClickAction clickAction(const PageData& page, std::uint32_t node);

// Encodes UTF-8 text in the page's encoding for a form submission: windows-1252 pages send
// windows-1252 bytes (characters outside it as "&#N;", as browsers do), all others UTF-8.
std::string encodeForForm(std::string_view utf8, std::string_view encoding);

}  // namespace quor::staticbrowser
