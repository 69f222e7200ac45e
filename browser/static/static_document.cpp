/*
 * Builds the static browser's read-only view of one parsed page. PageData takes a dom::Tree, finds
 * the base address, records whether the page carries scripts, builds the text index (with computed
 * styles for HTML) and lists the element nodes outside template contents in document order.
 * StaticDocument and every StaticElement hold the PageData through a shared pointer, so handed-out
 * views keep a page alive after the document moves on. A handle pairs the page's process-wide id
 * with an index into that element list. A click checks both parts of the handle, then passes the
 * resulting request to the browser through a weak pointer, tagged with the page's serial.
 */
#include "browser/static/static_document.h"

#include <algorithm>
#include <atomic>

#include "browser/static/html_parser.h"
#include "browser/static/static_browser.h"
#include "browser/static/url.h"
#include "template/text.h"
#include "template/utf16.h"

namespace quor::staticbrowser {
namespace {

// The first BASE element outside template contents that has an href wins. A BASE without href is
// skipped and later ones are still tried. With none, the page address itself is the base.
std::string computeBaseUrl(const dom::Tree& tree, const std::string& url) {
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    if (tree.isElement(i, dom::Tag::kBase) && !tree.node(i).inTemplateContent) {
      if (auto href = tree.attr(i, "href")) return url::resolve(url, *href);
    }
  }
  return url;
}

// Each start position is compared with the needle, so the cost is text length times needle length.
// The needle is passed already in lower case.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view lowerNeedle) {
  if (text.size() < lowerNeedle.size()) return false;
  for (std::size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i) {
    if (equalsIgnoringAsciiCase(text.substr(i, lowerNeedle.size()), lowerNeedle)) return true;
  }
  return false;
}

// Read from the tree while the page is built, so that telling the user that scripts did not run
// costs no pass over the page's markup.
bool treeCarriesScripts(const dom::Tree& tree) {
  // Returns at the first sign found. Template contents are not skipped here, unlike in m_elements.
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    const dom::Node& n = tree.node(i);
    if (n.kind != dom::NodeKind::kElement) continue;
    if (equalsIgnoringAsciiCase(tree.localName(i), "script")) return true;
    for (std::uint32_t a = 0; a < n.attrCount; ++a) {
      const dom::AttrView attr = tree.attrAt(i, a);
      // Only names longer than two characters count: "onclick" does, but a bare "on" attribute
      // does not.
      if (attr.name.size() > 2 && equalsIgnoringAsciiCase(attr.name.substr(0, 2), "on")) {
        return true;
      }
      // Most values hold no colon at all.
      if (attr.value.find(':') != std::string_view::npos &&
          containsIgnoringAsciiCase(attr.value, "javascript:")) {
        return true;
      }
    }
  }
  return false;
}

Status notAnHtmlDocument() { return Status::error("The shown document is not an HTML document."); }

}  // namespace

namespace {

// Starts at 1 and only grows. fetch_add keeps ids distinct when pages are built on several
// threads.
std::atomic<std::uint64_t> g_nextPageId{1};

// Tag names page text treats as anchors: "A" as HTML reports it, "a" as SVG does.
bool isAnchorTag(std::string_view tagName) {
  // Only the single letters "A" and "a" match. A longer name such as "ABBR" fails the size test
  // first.
  return tagName.size() == 1 && (tagName[0] == 'A' || tagName[0] == 'a');
}

// The attributes a snapshot carries, each copied only when present: most elements have none.
template <typename Data>
void copyAttributes(const dom::Tree& tree, std::uint32_t node, Data& data) {
  // Elements with no attributes skip all three lookups.
  if (tree.node(node).attrCount == 0) return;
  if (auto v = tree.attr(node, "id")) data.id.assign(v->data(), v->size());
  if (auto v = tree.attr(node, "class")) data.className.assign(v->data(), v->size());
  if (auto v = tree.attr(node, "title")) data.title.assign(v->data(), v->size());
}

}  // namespace

PageData::PageData(dom::Tree tree, std::string url, std::string encoding, bool isHtml,
                   const css::SheetLoader& loader)
    : m_tree(std::move(tree)),
      m_url(std::move(url)),
      m_encoding(std::move(encoding)),
      m_isHtml(isHtml),
      m_pageId(g_nextPageId.fetch_add(1)) {
  // Must run before m_resolver is built from the base and before styles are computed against it.
  m_baseUrl = computeBaseUrl(m_tree, m_url);
  m_resolver = url::Resolver(m_baseUrl);
  // A document that is not HTML is never reported as carrying scripts.
  m_carriesScripts = m_isHtml && treeCarriesScripts(m_tree);
  if (m_isHtml) {
    // The computed styles are needed only while the page text is laid out.
    const css::StyleMap styles = css::StyleMap::compute(m_tree, m_baseUrl, loader);
    m_styleNote = styles.limitNote();
    // The style map is a local that is destroyed when this block ends, so TextIndex has to take
    // what it needs while it is constructed.
    m_text = std::make_unique<dom::TextIndex>(m_tree, &styles);
  } else {
    m_text = std::make_unique<dom::TextIndex>(m_tree);
  }
  // Node indices grow in document order, so this list comes out sorted. visitBody's binary
  // searches rely on that order.
  for (std::uint32_t i = 0; i < m_tree.size(); ++i) {
    const dom::Node& n = m_tree.node(i);
    if (n.kind == dom::NodeKind::kElement && !n.inTemplateContent) m_elements.push_back(i);
  }
}

StaticElement PageData::element(std::size_t index) const {
  // shared_from_this requires that this PageData is already owned by a shared_ptr.
  return StaticElement(shared_from_this(), static_cast<std::uint32_t>(index));
}

std::string PageData::outerHtml(std::uint32_t node) const {
  std::string out;
  m_tree.serialize(node, true, out);
  return out;
}

std::optional<std::string> PageData::outerHtmlUpTo(std::uint32_t node,
                                                   std::size_t maxUtf16Units) const {
  // A UTF-16 unit takes at most three UTF-8 bytes, so serialising stops once the markup is
  // certainly too long.
  const std::size_t maxBytes = maxUtf16Units > (static_cast<std::size_t>(-1) - 4) / 3
                                   ? static_cast<std::size_t>(-1)
                                   : maxUtf16Units * 3 + 4;
  std::string out;
  m_tree.serialize(node, true, out, maxBytes);
  // The byte cap only bounds the work; the UTF-16 count decides. With a limit of 10 units,
  // serialising may stop near 34 bytes, and the markup is returned only if it counts 10 units or
  // fewer.
  if (utf16LongerThan(out, maxUtf16Units)) return std::nullopt;
  return out;
}

std::string PageData::href(std::uint32_t node) const {
  // A non-link and a link without href both give an empty string, so callers cannot tell the two
  // apart.
  if (!m_tree.isElement(node, dom::Tag::kA) && !m_tree.isElement(node, dom::Tag::kArea)) return {};
  const auto value = m_tree.attr(node, "href");
  if (!value) return {};
  return m_resolver.resolve(*value);
}

template <typename Visit>
Status PageData::visitBody(const SnapshotCaps& caps, Visit&& visit) const {
  // The document type is checked before the body, so a non-HTML document reports that error even
  // when it lacks a body.
  if (!m_isHtml) return notAnHtmlDocument();
  const std::uint32_t body = m_tree.body();
  if (body == dom::kNoNode) return Status::error("The document has no body yet.");
  const std::uint32_t end = m_tree.subtreeEnd(body);
  // The search starts at body + 1 to leave the BODY element itself out. The range then ends before
  // subtreeEnd(body), so only BODY's descendants outside template contents are visited.
  const auto first = std::lower_bound(m_elements.begin(), m_elements.end(), body + 1);
  const auto last = std::lower_bound(first, m_elements.end(), end);
  for (auto it = first; it != last; ++it) {
    const std::uint32_t node = *it;
    ElementData data;
    // The index is the position in m_elements, not the node index, which is what click() looks up.
    data.handle = {m_pageId, static_cast<std::uint32_t>(it - m_elements.begin())};
    data.tagName = m_tree.tagName(node);
    copyAttributes(m_tree, node, data);
    // With a cap, the inner text is nullopt when it is longer than caps.innerTextUnits.
    data.innerText = m_text->innerText(node, caps.innerTextUnits);
    if (isAnchorTag(data.tagName)) data.outerHtml = outerHtmlUpTo(node, caps.linkHtmlUnits);
    if (caps.hrefs) data.href = href(node);
    // The count of elements still to come: with five elements the first call gets 4 and the last
    // gets 0.
    visit(std::move(data), static_cast<std::size_t>(last - it - 1));
  }
  return Status::ok();
}

Result<BodySnapshot> PageData::bodySnapshot(const SnapshotCaps& caps) const {
  BodySnapshot snapshot;
  const Status status = visitBody(caps, [&](ElementData&& data, std::size_t toCome) {
    // On the first call toCome + 1 is the total, so the vector allocates once.
    if (snapshot.elements.empty()) snapshot.elements.reserve(toCome + 1);
    snapshot.elements.push_back(std::move(data));
  });
  if (!status) return status;
  return snapshot;
}

Status PageData::forEachBodyElement(const SnapshotCaps& caps,
                                    const BodyElementVisitor& visit) const {
  // Adapts the callback: the visitor receives each element as a const reference, and the element
  // is gone once the visitor returns.
  return visitBody(caps, [&](ElementData&& data, std::size_t toCome) { visit(data, toCome); });
}

std::vector<NextPageCandidate> PageData::nextPageCandidates(std::string_view linkType,
                                                            std::size_t lookAhead) const {
  std::vector<NextPageCandidate> candidates;
  // Elements before this position are included: candidates and those close after them.
  std::size_t includeUntil = 0;
  for (std::size_t i = 0; i < m_elements.size(); ++i) {
    const std::uint32_t node = m_elements[i];
    // The tag name differs from the local name only in letter case, which the test ignores.
    if (isNextPageCandidateTag(m_tree.localName(node), linkType)) {
      // Each candidate keeps the next lookAhead elements included. With lookAhead 2, a candidate
      // at position 5 sets includeUntil to 8, so positions 5 to 7 are kept; a later candidate at 6
      // extends it to 9. The min keeps a huge lookAhead from wrapping. Elements before the first
      // candidate are never included.
      includeUntil = std::max(includeUntil, i + 1 + std::min(lookAhead, m_elements.size()));
    }
    if (i >= includeUntil) continue;
    NextPageCandidate& c = candidates.emplace_back();
    c.handle = {m_pageId, static_cast<std::uint32_t>(i)};
    c.position = i;
    c.tagName = m_tree.tagName(node);
    copyAttributes(m_tree, node, c);
    // Uncapped, unlike the body snapshot: the full inner text and markup of each kept element.
    c.innerText = *m_text->innerText(node);
    c.outerHtml = outerHtml(node);
    c.href = href(node);
  }
  return candidates;
}

std::vector<LinkData> PageData::links() const {
  std::vector<LinkData> list;
  for (std::size_t i = 0; i < m_elements.size(); ++i) {
    const std::uint32_t node = m_elements[i];
    // An A or AREA with an empty href is still listed; its href() is whatever the resolver makes
    // of the empty value.
    if ((m_tree.isElement(node, dom::Tag::kA) || m_tree.isElement(node, dom::Tag::kArea)) &&
        m_tree.hasAttr(node, "href")) {
      list.push_back(
          {{m_pageId, static_cast<std::uint32_t>(i)}, *m_text->innerText(node), href(node)});
    }
  }
  return list;
}

int PageData::framesCount() const {
  int count = 0;
  for (const std::uint32_t node : m_elements) {
    // Counts FRAME and IFRAME elements outside template contents only.
    if (m_tree.isElement(node, dom::Tag::kFrame) || m_tree.isElement(node, dom::Tag::kIframe)) {
      ++count;
    }
  }
  return count;
}

std::string PageData::serializeDocument() const {
  std::string out;
  // Passing false writes node 0's children but not node 0 itself.
  m_tree.serialize(0, false, out);
  return out;
}

Status PageData::click(const ElementHandle& handle) const {
  // A handle from an earlier page carries another pageId, including a page replaced by close().
  if (handle.page != m_pageId) {
    return Status::error("The element belongs to a page that is no longer shown.");
  }
  if (handle.index >= m_elements.size()) {
    return Status::error("The page has no element number " + std::to_string(handle.index) + ".");
  }
  return clickNode(m_elements[handle.index]);
}

Status PageData::clickNode(std::uint32_t node) const {
  ClickAction action = clickAction(*this, node);
  // A click no action answers (kNone) succeeds without doing anything; an unsupported one fails
  // with clickAction's reason.
  if (action.kind == ClickAction::Kind::kNone) return Status::ok();
  if (action.kind == ClickAction::Kind::kUnsupported) return Status::error(action.problem);
  // Locking fails for a page never attached to a browser, such as one from parseStaticDocument, or
  // for one whose browser is gone.
  std::shared_ptr<NavigationTarget> target = m_target.lock();
  if (!target) {
    return Status::error("The page is not shown in a browser, so the click cannot load " +
                         action.request.url);
  }
  if (action.kind == ClickAction::Kind::kFragment) {
    // The serial lets the browser refuse a jump or load asked for by a document it no longer
    // shows.
    return target->navigateWithinDocument(action.request.url, m_serial);
  }
  return target->requestNavigation(std::move(action.request), m_serial);
}

// --- StaticElement --------------------------------------------------------------------------

StaticElement::StaticElement(std::shared_ptr<const PageData> page, std::uint32_t index)
    : m_page(std::move(page)), m_index(index), m_node(m_page->elementNode(index)) {}

std::string StaticElement::tagName() const { return m_page->tree().tagName(m_node); }

std::string StaticElement::id() const {
  return std::string(m_page->tree().attrOrEmpty(m_node, "id"));
}

std::string StaticElement::className() const {
  return std::string(m_page->tree().attrOrEmpty(m_node, "class"));
}

std::string StaticElement::title() const {
  return std::string(m_page->tree().attrOrEmpty(m_node, "title"));
}

// Without a cap innerText always has a value, so the dereference holds.
std::string StaticElement::innerText() const { return *m_page->text().innerText(m_node); }

std::optional<std::string> StaticElement::innerTextUpTo(std::size_t maxUtf16Units) const {
  return m_page->text().innerText(m_node, maxUtf16Units);
}

std::string StaticElement::outerHtml() const { return m_page->outerHtml(m_node); }

std::string StaticElement::innerHtml() const {
  std::string out;
  m_page->tree().serialize(m_node, false, out);
  return out;
}

std::optional<std::string> StaticElement::outerHtmlUpTo(std::size_t maxUtf16Units) const {
  return m_page->outerHtmlUpTo(m_node, maxUtf16Units);
}

std::string StaticElement::href() const { return m_page->href(m_node); }

ElementHandle StaticElement::handle() const { return {m_page->pageId(), m_index}; }

// --- StaticDocument -------------------------------------------------------------------------

Result<BodySnapshot> StaticDocument::bodySnapshot(const SnapshotCaps& caps) {
  return m_page->bodySnapshot(caps);
}

Status StaticDocument::forEachBodyElement(const SnapshotCaps& caps,
                                          const BodyElementVisitor& visit) {
  return m_page->forEachBodyElement(caps, visit);
}

Result<std::vector<NextPageCandidate>> StaticDocument::nextPageCandidates(std::string_view linkType,
                                                                          std::size_t lookAhead) {
  // The PageData methods do not check the document type, so the check is made here.
  if (!m_page->isHtml()) return notAnHtmlDocument();
  return m_page->nextPageCandidates(linkType, lookAhead);
}

Result<std::vector<LinkData>> StaticDocument::links() {
  if (!m_page->isHtml()) return notAnHtmlDocument();
  return m_page->links();
}

Status StaticDocument::click(const ElementHandle& handle) { return m_page->click(handle); }

Result<std::string> StaticDocument::documentHtml() {
  if (!m_page->isHtml()) return notAnHtmlDocument();
  return m_page->serializeDocument();
}

std::optional<bool> StaticDocument::carriesScripts() const { return m_page->carriesScripts(); }

// Nothing is parsed yet. Successive writes are joined, and close() parses them as one page.
Status StaticDocument::write(const std::string& html) {
  m_writing = true;
  m_written += html;
  return Status::ok();
}

Status StaticDocument::close() {
  // close() without any write() in between keeps the current page.
  if (!m_writing) return Status::ok();
  // The written markup is parsed as UTF-8 HTML under the same address, with no style sheets
  // fetched. The new page gets a fresh pageId, so handles taken earlier stop working.
  auto page =
      std::make_shared<PageData>(dom::parseHtmlUtf8(m_written), m_page->url(), "UTF-8", true);
  // Takes over the old page's target and serial, so clicks on the written page still reach the
  // browser.
  page->attach(m_page->target(), m_page->serial());
  m_page = std::move(page);
  m_written.clear();
  m_writing = false;
  return Status::ok();
}

}  // namespace quor::staticbrowser

namespace quor {

std::unique_ptr<Document> parseStaticDocument(std::string_view bytes, std::string url,
                                              std::string_view charset) {
  dom::ParsedHtml parsed = dom::parseHtmlBytes(bytes, charset);
  // The page is never attached, so any click that would load or jump fails at the target lock.
  auto page = std::make_shared<staticbrowser::PageData>(std::move(parsed.tree), std::move(url),
                                                        std::move(parsed.encoding), true);
  return std::make_unique<staticbrowser::StaticDocument>(std::move(page));
}

}  // namespace quor
