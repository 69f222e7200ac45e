/*
 * Holds a parsed HTML document as flat arrays. Nodes sit in a vector indexed by uint32, with node
 * 0 the document, and they are linked by parent, first-child, last-child and next-sibling indices.
 * Each element's attributes are kept contiguous in a second vector. Names, values and text live in
 * one string pool and are referenced by offset and length, so those references survive the pool
 * growing. On top of this store, the file maps lower-case tag names to Tag values, serializes a
 * subtree back to HTML with escaping, and gathers an option's text with its whitespace collapsed.
 */
#include "browser/static/dom.h"

#include <unordered_map>

#include "template/text.h"

namespace quor::dom {
namespace {

// Built once on first use. The keys view string literals, so they stay valid for the life of the
// program.
const std::unordered_map<std::string_view, Tag>& tagTable() {
  static const std::unordered_map<std::string_view, Tag> table = {
      {"head", Tag::kHead},
      {"script", Tag::kScript},
      {"style", Tag::kStyle},
      {"template", Tag::kTemplate},
      {"title", Tag::kTitle},
      {"meta", Tag::kMeta},
      {"link", Tag::kLink},
      {"base", Tag::kBase},
      {"basefont", Tag::kBasefont},
      {"noscript", Tag::kNoscript},
      {"noembed", Tag::kNoembed},
      {"noframes", Tag::kNoframes},
      {"param", Tag::kParam},
      {"rp", Tag::kRp},
      {"datalist", Tag::kDatalist},
      {"area", Tag::kArea},
      {"col", Tag::kCol},
      {"colgroup", Tag::kColgroup},
      {"source", Tag::kSource},
      {"track", Tag::kTrack},
      {"html", Tag::kHtml},
      {"body", Tag::kBody},
      {"address", Tag::kAddress},
      {"article", Tag::kArticle},
      {"aside", Tag::kAside},
      {"blockquote", Tag::kBlockquote},
      {"center", Tag::kCenter},
      {"details", Tag::kDetails},
      {"dialog", Tag::kDialog},
      {"dir", Tag::kDir},
      {"div", Tag::kDiv},
      {"dl", Tag::kDl},
      {"dd", Tag::kDd},
      {"dt", Tag::kDt},
      {"fieldset", Tag::kFieldset},
      {"figcaption", Tag::kFigcaption},
      {"figure", Tag::kFigure},
      {"footer", Tag::kFooter},
      {"form", Tag::kForm},
      {"h1", Tag::kH1},
      {"h2", Tag::kH2},
      {"h3", Tag::kH3},
      {"h4", Tag::kH4},
      {"h5", Tag::kH5},
      {"h6", Tag::kH6},
      {"header", Tag::kHeader},
      {"hgroup", Tag::kHgroup},
      {"hr", Tag::kHr},
      {"legend", Tag::kLegend},
      {"li", Tag::kLi},
      {"listing", Tag::kListing},
      {"main", Tag::kMain},
      {"menu", Tag::kMenu},
      {"nav", Tag::kNav},
      {"ol", Tag::kOl},
      {"plaintext", Tag::kPlaintext},
      {"pre", Tag::kPre},
      {"search", Tag::kSearch},
      {"section", Tag::kSection},
      {"summary", Tag::kSummary},
      {"ul", Tag::kUl},
      {"xmp", Tag::kXmp},
      {"frameset", Tag::kFrameset},
      {"p", Tag::kP},
      {"table", Tag::kTable},
      {"caption", Tag::kCaption},
      {"thead", Tag::kThead},
      {"tbody", Tag::kTbody},
      {"tfoot", Tag::kTfoot},
      {"tr", Tag::kTr},
      {"td", Tag::kTd},
      {"th", Tag::kTh},
      {"br", Tag::kBr},
      {"wbr", Tag::kWbr},
      {"img", Tag::kImg},
      {"input", Tag::kInput},
      {"textarea", Tag::kTextarea},
      {"button", Tag::kButton},
      {"select", Tag::kSelect},
      {"option", Tag::kOption},
      {"optgroup", Tag::kOptgroup},
      {"iframe", Tag::kIframe},
      {"frame", Tag::kFrame},
      {"video", Tag::kVideo},
      {"audio", Tag::kAudio},
      {"canvas", Tag::kCanvas},
      {"embed", Tag::kEmbed},
      {"object", Tag::kObject},
      {"meter", Tag::kMeter},
      {"progress", Tag::kProgress},
      {"marquee", Tag::kMarquee},
      {"keygen", Tag::kKeygen},
      {"bgsound", Tag::kBgsound},
      {"a", Tag::kA},
  };
  return table;
}

// Elements whose text children are written out unescaped (scripting is on, so NOSCRIPT is one).
bool isRawTextParent(const Node& node) {
  // Only HTML-namespace elements qualify. For example, text under an SVG style element is still
  // escaped.
  if (node.kind != NodeKind::kElement || node.ns != Namespace::kHtml) return false;
  switch (node.tag) {
    case Tag::kStyle:
    case Tag::kScript:
    case Tag::kXmp:
    case Tag::kIframe:
    case Tag::kNoembed:
    case Tag::kNoframes:
    case Tag::kPlaintext:
    case Tag::kNoscript:
      return true;
    default:
      return false;
  }
}

void appendEscaped(std::string& out, std::string_view text, bool attributeMode) {
  // Text between replacements is copied in runs. For example, "a&b" is written as "a", then
  // "&amp;", then "b".
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* replacement = nullptr;
    std::size_t skip = 1;
    if (c == '&') {
      replacement = "&amp;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      replacement = "&nbsp;";
      skip = 2;
    } else if (attributeMode && c == '"') {
      replacement = "&quot;";
    } else if (!attributeMode && c == '<') {
      replacement = "&lt;";
    } else if (!attributeMode && c == '>') {
      replacement = "&gt;";
    }
    if (replacement != nullptr) {
      out.append(text.substr(runStart, i - runStart));
      out.append(replacement);
      i += skip - 1;
      runStart = i + 1;
    }
  }
  out.append(text.substr(runStart));
}

}  // namespace

// The lookup is exact and case-sensitive, so the name must already be lower-case. Any unlisted
// name gives Tag::kOther.
Tag tagForHtmlName(std::string_view lowerName) {
  const auto& table = tagTable();
  auto it = table.find(lowerName);
  return it == table.end() ? Tag::kOther : it->second;
}

// Void elements get no end tag when serialized, and their children are never written.
bool isVoidElement(const Node& node) {
  if (node.kind != NodeKind::kElement || node.ns != Namespace::kHtml) return false;
  switch (node.tag) {
    case Tag::kArea:
    case Tag::kBase:
    case Tag::kBasefont:
    case Tag::kBgsound:
    case Tag::kBr:
    case Tag::kCol:
    case Tag::kEmbed:
    case Tag::kFrame:
    case Tag::kHr:
    case Tag::kImg:
    case Tag::kInput:
    case Tag::kKeygen:
    case Tag::kLink:
    case Tag::kMeta:
    case Tag::kParam:
    case Tag::kSource:
    case Tag::kTrack:
    case Tag::kWbr:
      return true;
    default:
      return false;
  }
}

// Node 0 is always the document node, which is the root that appendChild and documentElement start
// from.
Tree::Tree() {
  Node document;
  document.kind = NodeKind::kDocument;
  m_nodes.push_back(document);
}

void Tree::reserve(std::size_t nodes, std::size_t attrs, std::size_t poolBytes) {
  m_nodes.reserve(nodes);
  m_attrs.reserve(attrs);
  m_pool.reserve(poolBytes);
}

// The node's own link fields are overwritten, and it becomes the parent's last child. The returned
// index is its position in m_nodes.
std::uint32_t Tree::appendChild(std::uint32_t parent, Node node) {
  const auto index = static_cast<std::uint32_t>(m_nodes.size());
  node.parent = parent;
  node.firstChild = node.lastChild = node.nextSibling = kNoNode;
  m_nodes.push_back(node);
  // The parent is looked up only after push_back, because push_back may reallocate m_nodes and a
  // reference taken earlier would then dangle.
  Node& p = m_nodes[parent];
  if (p.lastChild == kNoNode) {
    p.firstChild = index;
  } else {
    m_nodes[p.lastChild].nextSibling = index;
  }
  p.lastChild = index;
  return index;
}

// Returns an offset rather than a view. Later appends may move the pool's buffer, but offsets stay
// valid.
std::uint32_t Tree::addToPool(std::string_view text) {
  const auto offset = static_cast<std::uint32_t>(m_pool.size());
  m_pool.append(text);
  return offset;
}

void Tree::addAttr(std::uint32_t element, std::string_view name, std::string_view value,
                   AttrNamespace ns) {
  Node& n = m_nodes[element];
  // Each element's attributes must stay contiguous from attrBegin. For example, if A has
  // attributes at 0 and 1 and B then adds one at 2, A's next attribute first copies 0 and 1 to 3
  // and 4, then goes at 5. The old entries are left unused.
  if (n.attrCount == 0) {
    n.attrBegin = static_cast<std::uint32_t>(m_attrs.size());
  } else if (n.attrBegin + n.attrCount != m_attrs.size()) {
    // Another element's attributes came after this one's, which move to the end to stay together.
    const std::uint32_t first = n.attrBegin;
    n.attrBegin = static_cast<std::uint32_t>(m_attrs.size());
    for (std::uint32_t i = 0; i < n.attrCount; ++i) {
      // The attribute is copied by value before push_back, because push_back may reallocate
      // m_attrs and invalidate a reference into it.
      const Attr moved = m_attrs[first + i];
      m_attrs.push_back(moved);
    }
  }
  Attr a;
  a.nameOffset = addToPool(name);
  a.nameLength = static_cast<std::uint32_t>(name.size());
  a.valueOffset = addToPool(value);
  a.valueLength = static_cast<std::uint32_t>(value.size());
  a.ns = ns;
  m_attrs.push_back(a);
  ++n.attrCount;
}

// Text can grow in place only while its data is the last thing in the pool. If anything was pooled
// after it, this returns false and nothing changes.
bool Tree::extendLastText(std::uint32_t textNode, std::string_view text) {
  Node& n = m_nodes[textNode];
  if (n.kind != NodeKind::kText || n.dataOffset + n.dataLength != m_pool.size()) return false;
  m_pool.append(text);
  n.dataLength += static_cast<std::uint32_t>(text.size());
  return true;
}

// HTML names are upper-cased, for example "div" becomes "DIV". Names in other namespaces keep
// their stored case.
std::string Tree::tagName(std::uint32_t element) const {
  const Node& n = m_nodes[element];
  return n.ns == Namespace::kHtml ? asciiUpper(data(n)) : std::string(data(n));
}

// Only attributes with no namespace are searched, and names are compared byte for byte. If a name
// appears twice, the first value is returned.
std::optional<std::string_view> Tree::attr(std::uint32_t element, std::string_view name) const {
  const Node& n = m_nodes[element];
  for (std::uint32_t i = 0; i < n.attrCount; ++i) {
    const Attr& a = m_attrs[n.attrBegin + i];
    if (a.ns == AttrNamespace::kNone && poolView(a.nameOffset, a.nameLength) == name) {
      return poolView(a.valueOffset, a.valueLength);
    }
  }
  return std::nullopt;
}

// Returns the next sibling of the node or of its nearest ancestor that has one, or the node count
// when there is none. This equals the index just past the subtree only when each subtree's nodes
// were appended contiguously in document order.
std::uint32_t Tree::subtreeEnd(std::uint32_t index) const {
  for (std::uint32_t n = index; n != kNoNode; n = m_nodes[n].parent) {
    if (m_nodes[n].nextSibling != kNoNode) return m_nodes[n].nextSibling;
  }
  return static_cast<std::uint32_t>(m_nodes.size());
}

// Skips doctype and comment children of the document and returns the first element, or kNoNode.
std::uint32_t Tree::documentElement() const {
  for (std::uint32_t c = m_nodes[0].firstChild; c != kNoNode; c = m_nodes[c].nextSibling) {
    if (m_nodes[c].kind == NodeKind::kElement) return c;
  }
  return kNoNode;
}

// Returns kNoNode unless the root element is html. Otherwise it returns that element's first body
// or frameset child.
std::uint32_t Tree::body() const {
  const std::uint32_t html = documentElement();
  if (html == kNoNode || !isElement(html, Tag::kHtml)) return kNoNode;
  for (std::uint32_t c = m_nodes[html].firstChild; c != kNoNode; c = m_nodes[c].nextSibling) {
    if (isElement(c, Tag::kBody) || isElement(c, Tag::kFrameset)) return c;
  }
  return kNoNode;
}

// With outer set, the node's own start and end tags are written as well as its contents. Without
// it, only its contents are written.
void Tree::serialize(std::uint32_t index, bool outer, std::string& out,
                     std::size_t maxBytes) const {
  // Nothing more is written once the output is over the limit.
  auto open = [&](std::uint32_t n) {
    // The check runs before each node is written, so the output can run past maxBytes by at most
    // the node that crossed the limit. After that the walk stops.
    if (out.size() > maxBytes) return Walk::kStop;
    const Node& node = m_nodes[n];
    switch (node.kind) {
      case NodeKind::kElement:
        out += '<';
        out.append(data(node));
        for (std::uint32_t i = 0; i < node.attrCount; ++i) {
          const Attr& a = m_attrs[node.attrBegin + i];
          const std::string_view name = poolView(a.nameOffset, a.nameLength);
          out += ' ';
          switch (a.ns) {
            case AttrNamespace::kXlink:
              out += "xlink:";
              break;
            case AttrNamespace::kXml:
              out += "xml:";
              break;
            case AttrNamespace::kXmlns:
              // A bare "xmlns" attribute is written without the prefix, while other names in that
              // namespace get "xmlns:".
              if (name != "xmlns") out += "xmlns:";
              break;
            case AttrNamespace::kNone:
              break;
          }
          out.append(name);
          out += "=\"";
          appendEscaped(out, poolView(a.valueOffset, a.valueLength), true);
          out += '"';
        }
        out += '>';
        // A void element's children are skipped, matching the close lambda, which writes no end
        // tag for it.
        return isVoidElement(node) ? Walk::kSkipChildren : Walk::kGoOn;
      case NodeKind::kText:
        // Text under style, script and the other raw-text parents is written exactly as stored.
        if (node.parent != kNoNode && isRawTextParent(m_nodes[node.parent])) {
          out.append(data(node));
        } else {
          appendEscaped(out, data(node), false);
        }
        break;
      case NodeKind::kComment:
        out += "<!--";
        out.append(data(node));
        out += "-->";
        break;
      case NodeKind::kDoctype:
        out += "<!DOCTYPE ";
        out.append(data(node));
        out += '>';
        break;
      case NodeKind::kDocument:
        break;
    }
    return Walk::kGoOn;
  };
  auto close = [&](std::uint32_t n) {
    const Node& node = m_nodes[n];
    if (out.size() > maxBytes || node.kind != NodeKind::kElement || isVoidElement(node)) return;
    out += "</";
    out.append(data(node));
    out += '>';
  };
  // An outer void element stops here after its start tag. An inner call on a void element writes
  // nothing.
  if (outer) {
    if (open(index) != Walk::kGoOn) return;
  } else if (isVoidElement(m_nodes[index])) {
    return;
  }
  forEachDescendant(index, open, close);
  if (outer) close(index);
}

// Collects the text of every text descendant in document order. It does not descend into comments,
// doctypes, or HTML or SVG script elements.
std::string optionText(const Tree& tree, std::uint32_t option) {
  std::string raw;
  tree.forEachDescendant(option, [&](std::uint32_t n) {
    const Node& node = tree.node(n);
    if (node.kind == NodeKind::kText) {
      raw.append(tree.data(node));
      return Walk::kGoOn;
    }
    // An SVG script is recognized by its local name, because its tag is not looked up in the HTML
    // table.
    const bool script = (node.tag == Tag::kScript && node.ns == Namespace::kHtml) ||
                        (node.ns == Namespace::kSvg && tree.localName(n) == "script");
    return node.kind == NodeKind::kElement && !script ? Walk::kGoOn : Walk::kSkipChildren;
  });
  std::string out;
  bool space = false;
  // Runs of ASCII whitespace become one space, and leading and trailing whitespace is dropped. For
  // example, "  a \n b  " becomes "a b", because a space is written only before a later non-space
  // character and only once out is non-empty.
  for (const char c : raw) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace quor::dom
