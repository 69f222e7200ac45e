#pragma once

// The static browser's document tree: a compact, immutable copy of what the HTML parser built.
// Nodes live in one vector and refer to each other by index; all character data (text, comment
// text, attribute names and values) lives in one pool. Nothing here knows the parser, so the
// parser can be replaced without touching the rest of the backend.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::dom {

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t { kDocument, kDoctype, kElement, kText, kComment };
enum class Namespace : std::uint8_t { kHtml, kSvg, kMathMl, kOther };
enum class AttrNamespace : std::uint8_t { kNone, kXlink, kXml, kXmlns };

// The HTML elements whose rendering or serialisation needs telling apart; everything else is
// kOther and is treated as an ordinary inline element.
enum class Tag : std::uint8_t {
  kOther,
  // not rendered
  kHead,
  kScript,
  kStyle,
  kTemplate,
  kTitle,
  kMeta,
  kLink,
  kBase,
  kBasefont,
  kNoscript,
  kNoembed,
  kNoframes,
  kParam,
  kRp,
  kDatalist,
  kArea,
  kCol,
  kColgroup,
  kSource,
  kTrack,
  // block-level
  kHtml,
  kBody,
  kAddress,
  kArticle,
  kAside,
  kBlockquote,
  kCenter,
  kDetails,
  kDialog,
  kDir,
  kDiv,
  kDl,
  kDd,
  kDt,
  kFieldset,
  kFigcaption,
  kFigure,
  kFooter,
  kForm,
  kH1,
  kH2,
  kH3,
  kH4,
  kH5,
  kH6,
  kHeader,
  kHgroup,
  kHr,
  kLegend,
  kLi,
  kListing,
  kMain,
  kMenu,
  kNav,
  kOl,
  kPlaintext,
  kPre,
  kSearch,
  kSection,
  kSummary,
  kUl,
  kXmp,
  kFrameset,
  kP,
  // tables
  kTable,
  kCaption,
  kThead,
  kTbody,
  kTfoot,
  kTr,
  kTd,
  kTh,
  // line break
  kBr,
  kWbr,
  // replaced or form controls
  kImg,
  kInput,
  kTextarea,
  kButton,
  kSelect,
  kOption,
  kOptgroup,
  kIframe,
  kFrame,
  kVideo,
  kAudio,
  kCanvas,
  kEmbed,
  kObject,
  kMeter,
  kProgress,
  kMarquee,
  kKeygen,
  kBgsound,
  kSvgRoot,
  // links
  kA,
};

struct Node {
  std::uint32_t parent = kNoNode;
  std::uint32_t firstChild = kNoNode;
  std::uint32_t lastChild = kNoNode;
  std::uint32_t nextSibling = kNoNode;
  // Text, comment and doctype: the character data in the pool. Element: the local name in the
  // pool (lower case for HTML elements).
  std::uint32_t dataOffset = 0;
  std::uint32_t dataLength = 0;
  // Element: its attributes, attrs[attrBegin, attrBegin + attrCount).
  std::uint32_t attrBegin = 0;
  std::uint32_t attrCount = 0;
  // Form controls: the form the parser associated them with; else kNoNode.
  std::uint32_t formOwner = kNoNode;
  NodeKind kind = NodeKind::kElement;
  Namespace ns = Namespace::kHtml;
  Tag tag = Tag::kOther;
  // True for nodes inside a TEMPLATE's content, which is not part of the document's tree
  // (not listed among its elements, not part of any text content) but is serialised.
  bool inTemplateContent = false;
};

struct Attr {
  std::uint32_t nameOffset = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t valueOffset = 0;
  std::uint32_t valueLength = 0;
  AttrNamespace ns = AttrNamespace::kNone;
};

// One attribute as read from the tree; the views live as long as the tree.
struct AttrView {
  std::string_view name;
  std::string_view value;
  AttrNamespace ns = AttrNamespace::kNone;
};

// What a tree walk's visitor asks for after seeing a node.
enum class Walk : std::uint8_t {
  kGoOn,          // visit the node's descendants next, then the rest
  kSkipChildren,  // leave the node's descendants out and go on after them
  kStop,          // end the walk at once
};

// Maps a lower-case HTML local name to its Tag.
Tag tagForHtmlName(std::string_view lowerName);
// Void elements have no end tag and no content.
bool isVoidElement(const Node& node);

class Tree {
 public:
  // Building, in document order. The document node is node 0.
  Tree();
  // Makes room for this many nodes (the document node counted), attributes and pool bytes, so
  // that a tree whose size is known beforehand is built without copying what it holds: storage
  // that grows by doubling keeps up to twice what it needs, and for a moment both copies.
  void reserve(std::size_t nodes, std::size_t attrs, std::size_t poolBytes);
  std::uint32_t appendChild(std::uint32_t parent, Node node);
  std::uint32_t addToPool(std::string_view text);
  // Adds an attribute after the element's others; an element's attributes are kept together.
  void addAttr(std::uint32_t element, std::string_view name, std::string_view value,
               AttrNamespace ns);
  // Appends text to the node's data when it is a text node whose data ends the pool.
  bool extendLastText(std::uint32_t textNode, std::string_view text);

  std::size_t size() const { return m_nodes.size(); }
  const Node& node(std::uint32_t index) const { return m_nodes[index]; }
  std::string_view data(const Node& node) const {
    return std::string_view(m_pool).substr(node.dataOffset, node.dataLength);
  }
  std::string_view localName(std::uint32_t element) const { return data(m_nodes[element]); }
  // Upper case for HTML elements, the qualified name as parsed for others.
  std::string tagName(std::uint32_t element) const;
  // An attribute's value, or nullopt when the element has no such attribute. `name` is lower
  // case. The view stays valid as long as the tree.
  std::optional<std::string_view> attr(std::uint32_t element, std::string_view name) const;
  std::string_view attrOrEmpty(std::uint32_t element, std::string_view name) const {
    return attr(element, name).value_or(std::string_view());
  }
  bool hasAttr(std::uint32_t element, std::string_view name) const {
    return attr(element, name).has_value();
  }
  // The element's attribute number i, 0 <= i < node(element).attrCount, in source order.
  AttrView attrAt(std::uint32_t element, std::uint32_t i) const {
    const Attr& a = m_attrs[m_nodes[element].attrBegin + i];
    return {poolView(a.nameOffset, a.nameLength), poolView(a.valueOffset, a.valueLength), a.ns};
  }
  std::string_view poolView(std::uint32_t offset, std::uint32_t length) const {
    return std::string_view(m_pool).substr(offset, length);
  }

  // Nodes are stored in document order, so a node's descendants are the nodes just after it:
  // [index + 1, subtreeEnd(index)). subtreeEnd is the first node after them, or size().
  std::uint32_t subtreeEnd(std::uint32_t index) const;

  // The one walk of the tree: calls enter(n) for each descendant n of `index` (not for `index`
  // itself) in document order, and leave(n) once n's descendants are done; leave is called for
  // a node whose descendants were skipped too, and never after kStop. A loop over the nodes as
  // stored, without recursion or a stack, so any depth is safe. enter returns a Walk; leave
  // returns nothing and may be left out.
  template <typename Enter>
  void forEachDescendant(std::uint32_t index, Enter&& enter) const {
    auto noLeave = [](std::uint32_t) {};
    walk<false>(index, enter, noLeave);
  }
  template <typename Enter, typename Leave>
  void forEachDescendant(std::uint32_t index, Enter&& enter, Leave&& leave) const {
    walk<true>(index, enter, leave);
  }

  // The first element child of the document (HTML), its BODY or FRAMESET child, or kNoNode.
  std::uint32_t documentElement() const;
  std::uint32_t body() const;
  bool isElement(std::uint32_t index, Tag tag) const {
    const Node& n = m_nodes[index];
    return n.kind == NodeKind::kElement && n.ns == Namespace::kHtml && n.tag == tag;
  }

  // Serialises the node with (outer) or without (inner) itself, as browsers do. With a byte
  // limit the output may stop early once it holds more than maxBytes bytes; the caller then
  // knows it is too long.
  void serialize(std::uint32_t index, bool outer, std::string& out,
                 std::size_t maxBytes = static_cast<std::size_t>(-1)) const;

 private:
  template <bool kWithLeave, typename Enter, typename Leave>
  void walk(std::uint32_t root, Enter& enter, Leave& leave) const;

  std::vector<Node> m_nodes;
  std::vector<Attr> m_attrs;
  std::string m_pool;
};

template <bool kWithLeave, typename Enter, typename Leave>
void Tree::walk(std::uint32_t root, Enter& enter, Leave& leave) const {
  const std::uint32_t end = subtreeEnd(root);
  std::uint32_t n = root + 1;
  while (n < end) {
    const Walk next = enter(n);
    if (next == Walk::kStop) return;
    const std::uint32_t following = next == Walk::kSkipChildren ? subtreeEnd(n) : n + 1;
    if constexpr (kWithLeave) {
      // Nothing is left when the next node is n's first child; else n is, and so are the
      // ancestors that end with it, up to the next node's parent (the root once all is done).
      const std::uint32_t nextParent = following < end ? m_nodes[following].parent : root;
      for (std::uint32_t done = n; done != nextParent; done = m_nodes[done].parent) leave(done);
    }
    n = following;
  }
}

// An OPTION's text: its descendant text outside scripts, ASCII white space stripped and
// collapsed (what a select shows and a form submits without a value attribute).
std::string optionText(const Tree& tree, std::uint32_t option);

}  // namespace quor::dom
