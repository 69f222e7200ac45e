#include "browser/static/static_document.h"

#include <algorithm>

#include "browser/static/html_parser.h"
#include "browser/static/static_browser.h"
#include "browser/static/url.h"
#include "template/utf16.h"

namespace quor::staticbrowser {
namespace {

std::string computeBaseUrl(const dom::Tree& tree, const std::string& url) {
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    if (tree.isElement(i, dom::Tag::kBase) && !tree.node(i).inTemplateContent) {
      if (auto href = tree.attr(i, "href")) return url::resolve(url, *href);
    }
  }
  return url;
}

Status notAnHtmlDocument() { return Status::error("The shown document is not an HTML document."); }

}  // namespace

PageData::PageData(dom::Tree tree, std::string url, std::string encoding, bool isHtml)
    : m_tree(std::move(tree)),
      m_url(std::move(url)),
      m_encoding(std::move(encoding)),
      m_isHtml(isHtml) {
  m_text = std::make_unique<dom::TextIndex>(m_tree);
  m_baseUrl = computeBaseUrl(m_tree, m_url);
  for (std::uint32_t i = 0; i < m_tree.size(); ++i) {
    const dom::Node& n = m_tree.node(i);
    if (n.kind == dom::NodeKind::kElement && !n.inTemplateContent) m_elements.emplace_back(this, i);
  }
}

ElementPtr PageData::handle(std::size_t elementIndex) const {
  // The handle shares ownership of the whole page: no allocation per element.
  return ElementPtr(shared_from_this(), &m_elements[elementIndex]);
}

Result<ElementList> PageData::bodyElements() const {
  if (!m_isHtml) return notAnHtmlDocument();
  const std::uint32_t body = m_tree.body();
  if (body == dom::kNoNode) return Result<ElementList>::failure("The document has no body yet.");
  const std::uint32_t end = m_tree.subtreeEnd(body);
  auto byNode = [](const StaticElement& e, std::uint32_t node) { return e.node() < node; };
  const auto first = std::lower_bound(m_elements.begin(), m_elements.end(), body + 1, byNode);
  const auto last = std::lower_bound(first, m_elements.end(), end, byNode);
  ElementList list;
  list.reserve(static_cast<std::size_t>(last - first));
  for (auto it = first; it != last; ++it) {
    list.push_back(handle(static_cast<std::size_t>(it - m_elements.begin())));
  }
  return list;
}

ElementList PageData::allElements() const {
  ElementList list;
  list.reserve(m_elements.size());
  for (std::size_t i = 0; i < m_elements.size(); ++i) list.push_back(handle(i));
  return list;
}

ElementList PageData::links() const {
  ElementList list;
  for (std::size_t i = 0; i < m_elements.size(); ++i) {
    const std::uint32_t node = m_elements[i].node();
    if ((m_tree.isElement(node, dom::Tag::kA) || m_tree.isElement(node, dom::Tag::kArea)) &&
        m_tree.hasAttr(node, "href")) {
      list.push_back(handle(i));
    }
  }
  return list;
}

int PageData::framesCount() const {
  int count = 0;
  for (const StaticElement& e : m_elements) {
    if (m_tree.isElement(e.node(), dom::Tag::kFrame) ||
        m_tree.isElement(e.node(), dom::Tag::kIframe)) {
      ++count;
    }
  }
  return count;
}

std::string PageData::serializeDocument() const {
  std::string out;
  m_tree.serialize(0, false, out);
  return out;
}

Status PageData::click(std::uint32_t node) const {
  ClickAction action = clickAction(*this, node);
  if (action.kind == ClickAction::Kind::kNone) return Status::ok();
  if (action.kind == ClickAction::Kind::kUnsupported) return Status::error(action.problem);
  std::shared_ptr<NavigationTarget> target = m_target.lock();
  if (!target) {
    return Status::error("The page is not shown in a browser, so the click cannot load " +
                         action.request.url);
  }
  if (action.kind == ClickAction::Kind::kFragment) {
    return target->navigateWithinDocument(action.request.url, m_serial);
  }
  return target->requestNavigation(std::move(action.request), m_serial);
}

// --- StaticElement --------------------------------------------------------------------------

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

std::string StaticElement::innerText() const { return *m_page->text().innerText(m_node); }

std::optional<std::string> StaticElement::innerTextUpTo(std::size_t maxUtf16Units) const {
  return m_page->text().innerText(m_node, maxUtf16Units);
}

std::string StaticElement::outerHtml() const {
  std::string out;
  m_page->tree().serialize(m_node, true, out);
  return out;
}

std::string StaticElement::innerHtml() const {
  std::string out;
  m_page->tree().serialize(m_node, false, out);
  return out;
}

std::optional<std::string> StaticElement::outerHtmlUpTo(std::size_t maxUtf16Units) const {
  // A UTF-16 unit takes at most three UTF-8 bytes, so serialising stops once the markup is
  // certainly too long.
  const std::size_t maxBytes = maxUtf16Units > (static_cast<std::size_t>(-1) - 4) / 3
                                   ? static_cast<std::size_t>(-1)
                                   : maxUtf16Units * 3 + 4;
  std::string out;
  m_page->tree().serialize(m_node, true, out, maxBytes);
  if (utf16LongerThan(out, maxUtf16Units)) return std::nullopt;
  return out;
}

std::string StaticElement::href() const {
  const dom::Tree& tree = m_page->tree();
  if (!tree.isElement(m_node, dom::Tag::kA) && !tree.isElement(m_node, dom::Tag::kArea)) return {};
  const auto value = tree.attr(m_node, "href");
  if (!value) return {};
  return url::resolve(m_page->baseUrl(), *value);
}

Status StaticElement::click() const { return m_page->click(m_node); }

// --- StaticDocument -------------------------------------------------------------------------

Result<ElementList> StaticDocument::bodyElements() { return m_page->bodyElements(); }

Result<ElementList> StaticDocument::allElements() {
  if (!m_page->isHtml()) return notAnHtmlDocument();
  return m_page->allElements();
}

Result<ElementList> StaticDocument::links() {
  if (!m_page->isHtml()) return notAnHtmlDocument();
  return m_page->links();
}

Result<std::string> StaticDocument::documentHtml() {
  if (!m_page->isHtml()) return notAnHtmlDocument();
  return m_page->serializeDocument();
}

Status StaticDocument::write(const std::string& html) {
  m_writing = true;
  m_written += html;
  return Status::ok();
}

Status StaticDocument::close() {
  if (!m_writing) return Status::ok();
  auto page =
      std::make_shared<PageData>(dom::parseHtmlUtf8(m_written), m_page->url(), "UTF-8", true);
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
  auto page = std::make_shared<staticbrowser::PageData>(std::move(parsed.tree), std::move(url),
                                                        std::move(parsed.encoding), true);
  return std::make_unique<staticbrowser::StaticDocument>(std::move(page));
}

}  // namespace quor
