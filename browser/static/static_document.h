#pragma once

// The Document of the static browser, over a parsed dom::Tree.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/document.h"
#include "browser/static/css/style.h"
#include "browser/static/dom.h"
#include "browser/static/inner_text.h"
#include "browser/static/url.h"

namespace quor::staticbrowser {

// A load a click asks for.
struct NavigationRequest {
  std::string url;
  std::string method = "GET";
  std::string body;         // POST only
  std::string contentType;  // POST only
  std::string referrer;
};

// Implemented by the browser; a document reaches it through a weak pointer, so a document that
// outlives its browser fails to click cleanly.
class NavigationTarget {
 public:
  virtual ~NavigationTarget() = default;
  // Starts a load, unless `documentSerial` no longer names the shown document.
  virtual Status requestNavigation(NavigationRequest request, std::uint64_t documentSerial) = 0;
  // A jump within the shown document ("#part"): a new address and history entry, no load.
  virtual Status navigateWithinDocument(const std::string& url, std::uint64_t documentSerial) = 0;
};

class PageData;

// One element of a parsed page, read on demand. The static backend fills the Document's
// snapshots through these reads; its tests read single elements with them. The view keeps its
// page alive.
class StaticElement {
 public:
  StaticElement(std::shared_ptr<const PageData> page, std::uint32_t index);

  std::string tagName() const;
  std::string id() const;
  std::string className() const;
  std::string title() const;
  // The rendered text, line breaks as CR LF; innerTextUpTo gives nullopt when it has more than
  // maxUtf16Units UTF-16 code units, without building a longer text.
  std::string innerText() const;
  std::optional<std::string> innerTextUpTo(std::size_t maxUtf16Units) const;
  // Markup of the element with and without the element itself, serialised as browsers do.
  std::string outerHtml() const;
  std::string innerHtml() const;
  std::optional<std::string> outerHtmlUpTo(std::size_t maxUtf16Units) const;
  // For links (A, AREA): the href resolved against the document's base address; else empty.
  std::string href() const;
  // The handle a Document::click() takes for this element.
  ElementHandle handle() const;

 private:
  std::shared_ptr<const PageData> m_page;
  std::uint32_t m_index;
  std::uint32_t m_node;
};

// One parsed page: the tree, its inner texts and its elements. A document shares it with the
// element views handed out, which keep it alive.
class PageData : public std::enable_shared_from_this<PageData> {
 public:
  // The page's CSS is read as it is built: <style> elements and style attributes, and linked
  // style sheets and @import rules fetched with `loader` (none when it is empty).
  PageData(dom::Tree tree, std::string url, std::string encoding, bool isHtml,
           const css::SheetLoader& loader = {});
  PageData(const PageData&) = delete;
  PageData& operator=(const PageData&) = delete;

  const dom::Tree& tree() const { return m_tree; }
  const dom::TextIndex& text() const { return *m_text; }
  const std::string& url() const { return m_url; }
  // The address relative links resolve against: the first BASE href, else the page address.
  const std::string& baseUrl() const { return m_baseUrl; }
  // Resolves the page's links against baseUrl().
  const url::Resolver& resolver() const { return m_resolver; }
  const std::string& encoding() const { return m_encoding; }
  // Non-empty when the page's CSS passed a limit of the style pass: which one, and what was
  // left out.
  const std::string& styleNote() const { return m_styleNote; }
  bool isHtml() const { return m_isHtml; }
  // A SCRIPT element of any namespace, an attribute whose name is "on" and more (an event
  // handler) or an attribute value holding "javascript:", in any letter case, anywhere in the
  // document, template contents included: what a browser would run and this one does not.
  bool carriesScripts() const { return m_carriesScripts; }
  // Unique among all pages of the process: the `page` of this page's handles.
  std::uint64_t pageId() const { return m_pageId; }

  // Every element outside template contents, in document order; a handle's index counts them.
  std::size_t elementCount() const { return m_elements.size(); }
  std::uint32_t elementNode(std::size_t index) const { return m_elements[index]; }
  StaticElement element(std::size_t index) const;

  // Reads of one element node.
  std::optional<std::string> outerHtmlUpTo(std::uint32_t node, std::size_t maxUtf16Units) const;
  std::string outerHtml(std::uint32_t node) const;
  std::string href(std::uint32_t node) const;

  Result<BodySnapshot> bodySnapshot(const SnapshotCaps& caps) const;
  Status forEachBodyElement(const SnapshotCaps& caps, const BodyElementVisitor& visit) const;
  std::vector<NextPageCandidate> nextPageCandidates(std::string_view linkType,
                                                    std::size_t lookAhead) const;
  std::vector<LinkData> links() const;
  int framesCount() const;
  std::string serializeDocument() const;

  void attach(std::weak_ptr<NavigationTarget> target, std::uint64_t serial) {
    m_target = std::move(target);
    m_serial = serial;
  }
  const std::weak_ptr<NavigationTarget>& target() const { return m_target; }
  std::uint64_t serial() const { return m_serial; }
  Status click(const ElementHandle& handle) const;

 private:
  Status clickNode(std::uint32_t node) const;
  // Makes each element of the body in turn and hands it over.
  template <typename Visit>
  Status visitBody(const SnapshotCaps& caps, Visit&& visit) const;

  dom::Tree m_tree;
  std::unique_ptr<dom::TextIndex> m_text;
  std::string m_url;
  std::string m_baseUrl;
  url::Resolver m_resolver{std::string()};
  std::string m_encoding;
  std::string m_styleNote;
  bool m_isHtml;
  bool m_carriesScripts = false;
  std::uint64_t m_pageId;
  // Node indices of every element outside template contents, ascending (document order).
  std::vector<std::uint32_t> m_elements;
  std::weak_ptr<NavigationTarget> m_target;
  std::uint64_t m_serial = 0;
};

class StaticDocument final : public Document {
 public:
  explicit StaticDocument(std::shared_ptr<PageData> page) : m_page(std::move(page)) {}

  Result<BodySnapshot> bodySnapshot(const SnapshotCaps& caps) override;
  Status forEachBodyElement(const SnapshotCaps& caps, const BodyElementVisitor& visit) override;
  Result<std::vector<NextPageCandidate>> nextPageCandidates(std::string_view linkType,
                                                            std::size_t lookAhead) override;
  Result<std::vector<LinkData>> links() override;
  Status click(const ElementHandle& handle) override;
  std::string url() const override { return m_url.empty() ? m_page->url() : m_url; }
  std::string selectionType() const override { return "None"; }
  std::string selectionText() const override { return {}; }
  std::string selectionHtml() const override { return {}; }
  Status write(const std::string& html) override;
  Status close() override;
  int framesCount() const override { return m_page->framesCount(); }
  Result<std::string> documentHtml() override;
  std::optional<bool> carriesScripts() const override;

  const PageData& page() const { return *m_page; }
  std::shared_ptr<const PageData> sharedPage() const { return m_page; }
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
