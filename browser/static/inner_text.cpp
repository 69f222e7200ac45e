#include "browser/static/inner_text.h"

#include <algorithm>
#include <string_view>

#include "browser/static/css/style.h"
#include "template/text.h"
#include "template/utf16.h"

namespace quor::dom {
namespace {

// How an element takes part in layout with the browsers' default style sheet.
enum class Display : std::uint8_t {
  kNone,  // no box: it and its descendants are not rendered
  kInline,
  kBlock,      // block-level: one required line break before and after
  kParagraph,  // P: two required line breaks
  kTableRowGroup,
  kTableRow,
  kTableCell,
  kBr,
  kReplaced,     // an atomic inline whose children are not rendered (IMG, INPUT, TEXTAREA...)
  kInlineBlock,  // an atomic inline with rendered content of its own (BUTTON, MARQUEE)
  kSelect,
  kOption,
  kContents,       // no box of its own: its children are laid out as its parent's
  kReplacedBlock,  // a replaced element made block-level by CSS (float, display:block)
  kHiddenBlock,    // a block-level box with visibility:hidden: it ends lines but adds no breaks
};

// Elements that are never rendered whatever the page's CSS says (HEAD, SCRIPT, STYLE, ... and
// hidden inputs): the style pass does not change their display.
bool neverRendered(const Tree& tree, std::uint32_t index) {
  const Node& n = tree.node(index);
  if (n.ns != Namespace::kHtml) return false;
  switch (n.tag) {
    case Tag::kHead:
    case Tag::kScript:
    case Tag::kStyle:
    case Tag::kTemplate:
    case Tag::kTitle:
    case Tag::kMeta:
    case Tag::kLink:
    case Tag::kBase:
    case Tag::kBasefont:
    case Tag::kNoscript:
    case Tag::kNoembed:
    case Tag::kNoframes:
    case Tag::kParam:
    case Tag::kRp:
    case Tag::kDatalist:
    case Tag::kArea:
    case Tag::kCol:
    case Tag::kColgroup:
    case Tag::kSource:
    case Tag::kTrack:
    case Tag::kBgsound:
      return true;
    case Tag::kInput:
      return equalsIgnoringAsciiCase(tree.attrOrEmpty(index, "type"), "hidden");
    default:
      return false;
  }
}

Display displayOf(const Tree& tree, std::uint32_t index) {
  const Node& n = tree.node(index);
  if (n.ns != Namespace::kHtml)
    return n.tag == Tag::kSvgRoot ? Display::kReplaced : Display::kInline;
  if (tree.hasAttr(index, "hidden") || neverRendered(tree, index)) return Display::kNone;
  switch (n.tag) {
    case Tag::kInput:
      return Display::kReplaced;
    case Tag::kDialog:
      return tree.hasAttr(index, "open") ? Display::kBlock : Display::kNone;
    case Tag::kP:
      return Display::kParagraph;
    case Tag::kHtml:
    case Tag::kBody:
    case Tag::kAddress:
    case Tag::kArticle:
    case Tag::kAside:
    case Tag::kBlockquote:
    case Tag::kCenter:
    case Tag::kDetails:
    case Tag::kDir:
    case Tag::kDiv:
    case Tag::kDl:
    case Tag::kDd:
    case Tag::kDt:
    case Tag::kFieldset:
    case Tag::kFigcaption:
    case Tag::kFigure:
    case Tag::kFooter:
    case Tag::kForm:
    case Tag::kH1:
    case Tag::kH2:
    case Tag::kH3:
    case Tag::kH4:
    case Tag::kH5:
    case Tag::kH6:
    case Tag::kHeader:
    case Tag::kHgroup:
    case Tag::kHr:
    case Tag::kLegend:
    case Tag::kLi:
    case Tag::kListing:
    case Tag::kMain:
    case Tag::kMenu:
    case Tag::kNav:
    case Tag::kOl:
    case Tag::kPlaintext:
    case Tag::kPre:
    case Tag::kSearch:
    case Tag::kSection:
    case Tag::kSummary:
    case Tag::kUl:
    case Tag::kXmp:
    case Tag::kFrameset:
    case Tag::kTable:
    case Tag::kCaption:
    case Tag::kOptgroup:
      return Display::kBlock;
    case Tag::kThead:
    case Tag::kTbody:
    case Tag::kTfoot:
      return Display::kTableRowGroup;
    case Tag::kTr:
      return Display::kTableRow;
    case Tag::kTd:
    case Tag::kTh:
      return Display::kTableCell;
    case Tag::kBr:
      return Display::kBr;
    case Tag::kImg:
    case Tag::kTextarea:
    case Tag::kIframe:
    case Tag::kFrame:
    case Tag::kVideo:
    case Tag::kAudio:
    case Tag::kCanvas:
    case Tag::kEmbed:
    case Tag::kMeter:
    case Tag::kProgress:
    case Tag::kKeygen:
      return Display::kReplaced;
    case Tag::kButton:
    case Tag::kMarquee:
      return Display::kInlineBlock;
    case Tag::kSelect:
      return Display::kSelect;
    case Tag::kOption:
      return Display::kOption;
    default:
      return Display::kInline;
  }
}

// The display an element gets from its computed CSS display, given its tag default `base`.
Display displayFromCss(css::Display cssDisplay, Display base, bool isP) {
  const Display block = isP ? Display::kParagraph : Display::kBlock;
  const bool special = base == Display::kReplaced || base == Display::kSelect ||
                       base == Display::kOption || base == Display::kBr;
  switch (cssDisplay) {
    case css::Display::kDefault:
      return base;
    case css::Display::kNone:
    case css::Display::kTableColumn:
      return Display::kNone;
    case css::Display::kContents:
      return special ? base : Display::kContents;
    case css::Display::kInline:
      return special ? base : Display::kInline;
    case css::Display::kInlineBlock:
    case css::Display::kInlineTable:
    case css::Display::kInlineFlex:
    case css::Display::kInlineGrid:
      return special ? base : Display::kInlineBlock;
    case css::Display::kTableRowGroup:
      return special ? base : Display::kTableRowGroup;
    case css::Display::kTableRow:
      return special ? base : Display::kTableRow;
    case css::Display::kTableCell:
      return special ? base : Display::kTableCell;
    case css::Display::kBlock:
    case css::Display::kListItem:
    case css::Display::kTable:
    case css::Display::kTableCaption:
    case css::Display::kFlex:
    case css::Display::kGrid:
    case css::Display::kFlowRoot:
      if (base == Display::kReplaced) return Display::kReplacedBlock;
      return special ? base : block;
  }
  return base;
}

// How a visibility:hidden element is laid out: like an inline box, or an image, that shows
// nothing of its own.
Display hiddenLayout(Display display) {
  switch (display) {
    case Display::kNone:
    case Display::kInlineBlock:
    case Display::kReplaced:
      return display;
    case Display::kSelect:
    case Display::kOption:
      return Display::kReplaced;
    case Display::kBlock:
    case Display::kParagraph:
    case Display::kTableRowGroup:
    case Display::kTableRow:
    case Display::kTableCell:
    case Display::kReplacedBlock:
      return Display::kHiddenBlock;
    default:
      return Display::kInline;
  }
}

// A floated or absolutely positioned box, or a flex or grid item, is block-level.
Display blockify(Display display, bool isP) {
  switch (display) {
    case Display::kInline:
    case Display::kInlineBlock:
    case Display::kTableRowGroup:
    case Display::kTableRow:
    case Display::kTableCell:
      return isP ? Display::kParagraph : Display::kBlock;
    case Display::kReplaced:
      return Display::kReplacedBlock;
    default:
      return display;
  }
}

bool preservesWhiteSpace(const Node& n) {
  if (n.ns != Namespace::kHtml) return false;
  return n.tag == Tag::kPre || n.tag == Tag::kListing || n.tag == Tag::kXmp ||
         n.tag == Tag::kPlaintext || n.tag == Tag::kTextarea;
}

// East Asian wide characters, between which a collapsed line feed disappears (CSS Text's
// segment break transformation, as Chromium applies it; Hangul keeps its spaces).
bool isWide(char32_t c) {
  return (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xA000 && c <= 0xA4CF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Appends text with every LF as CR LF, counting UTF-16 units; false once the count passes max.
bool appendCounted(std::string& out, std::string_view text, std::size_t& units,
                   std::size_t maxUnits) {
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view chunk = text.substr(0, lf);
    units += utf16Length(chunk);
    if (units > maxUnits) return false;
    out.append(chunk);
    if (lf == std::string_view::npos) break;
    units += 2;
    if (units > maxUnits) return false;
    out.append("\r\n");
    text.remove_prefix(lf + 1);
  }
  return true;
}

}  // namespace

// Lays the document out once and records each element's range of the item stream.
class TextIndexBuilder {
 public:
  TextIndexBuilder(TextIndex& index, const css::StyleMap* styles)
      : m_index(index),
        m_tree(index.m_tree),
        m_styles(styles != nullptr && styles->active() ? styles : nullptr) {}

  void run();

 private:
  // White-space state of one inline formatting context.
  struct Line {
    bool atLineStart = true;
    bool hasPendingSpace = false;  // the last character emitted is a collapsible space
    bool pendingHasSegmentBreak = false;
    bool pendingAfterWide = false;
    bool lastWide = false;
    // The pending space belongs to hidden text (visibility: hidden): it separates like a space
    // but was never emitted, so there is nothing to take back.
    bool pendingHidden = false;
    std::uint32_t pendingItem = 0;
  };
  enum class Spaces : std::uint8_t { kCollapse, kPreserve, kPreLine };
  struct Context {
    std::uint32_t node;
    bool rendered;          // the node itself is rendered
    bool childrenRendered;  // its children may be
    Spaces spaces;
    std::uint32_t shownChild;  // kNoNode, or the only child shown (a closed DETAILS' summary)
    Display display;
    // A rendered closed DETAILS: its children other than shownChild are laid out but their
    // content is skipped, so they read as empty rather than as their text content.
    bool childrenSkipped = false;
    // The node lies in such skipped content.
    bool skipped = false;
    // visibility: visible (a hidden element's box is laid out, but its own text and line
    // breaks are not shown; a visible descendant's are).
    bool visible = true;
    css::TextTransform transform = css::TextTransform::kNone;
    bool outOfFlow = false;  // floated or absolutely positioned
  };

  Line& line() { return m_lines.back(); }
  void endLine();
  void atomicInline();
  void pushRequiredBreak(std::uint32_t count);
  void pushChar(TextIndex::ItemKind kind);
  void pushText(std::string_view text);
  void addCollapsedText(std::string_view text);
  void addPreservedText(std::string_view text);
  void addPreLineText(std::string_view text);
  void addHiddenText(const Context& parent, std::string_view text);
  void addText(const Context& parent, std::string_view text);
  Display displayFor(std::uint32_t index) const;
  Spaces spacesFor(std::uint32_t index, Spaces parent) const;
  Walk enter(std::uint32_t index);
  void leave(std::uint32_t index);
  void openElement(std::uint32_t index, Display display, Context& context);
  void closeElement(std::uint32_t index, const Context& context);
  // A block-level box ends the line it interrupts; a floated or absolutely positioned one is
  // out of the flow and leaves that line open (its spaces still collapse across the box), so
  // its content gets a line state of its own.
  void openBlockLine(const Context& context) {
    if (context.outOfFlow) {
      m_lines.emplace_back();
    } else {
      endLine();
    }
  }
  void closeBlockLine(const Context& context) {
    if (!context.outOfFlow) return;
    endLine();
    m_lines.pop_back();
  }
  void emitSelect(std::uint32_t select);
  void emitOption(std::uint32_t option);
  bool hasLaterCell(std::uint32_t cell) const;
  bool hasLaterRow(std::uint32_t row) const;
  bool isShown(std::uint32_t node) const;
  bool isElementWithDisplay(std::uint32_t node, Display display) const {
    return m_tree.node(node).kind == NodeKind::kElement && displayFor(node) == display;
  }
  std::uint32_t itemCount() const { return static_cast<std::uint32_t>(m_index.m_items.size()); }

  TextIndex& m_index;
  const Tree& m_tree;
  const css::StyleMap* m_styles;  // null when the page has no CSS
  bool m_wordStart = true;        // text-transform: capitalize's state
  std::vector<Line> m_lines;
  std::vector<Context> m_contexts;
};

void TextIndexBuilder::endLine() {
  m_wordStart = true;
  Line& l = line();
  if (l.hasPendingSpace && !l.pendingHidden) --m_index.m_items[l.pendingItem].length;
  l = Line();
}

void TextIndexBuilder::atomicInline() {
  Line& l = line();
  l.hasPendingSpace = false;
  l.atLineStart = false;
  l.lastWide = false;
}

void TextIndexBuilder::pushRequiredBreak(std::uint32_t count) {
  auto& items = m_index.m_items;
  if (!items.empty() && items.back().kind == TextIndex::ItemKind::kRequiredBreak) {
    items.back().length = std::max(items.back().length, count);
    return;
  }
  TextIndex::Item item;
  item.kind = TextIndex::ItemKind::kRequiredBreak;
  item.length = count;
  items.push_back(item);
}

void TextIndexBuilder::pushChar(TextIndex::ItemKind kind) {
  TextIndex::Item item;
  item.kind = kind;
  m_index.m_items.push_back(item);
}

void TextIndexBuilder::pushText(std::string_view text) {
  if (text.empty()) return;
  TextIndex::Item item;
  item.offset = static_cast<std::uint32_t>(m_index.m_chars.size());
  item.length = static_cast<std::uint32_t>(text.size());
  m_index.m_chars.append(text);
  m_index.m_items.push_back(item);
}

void TextIndexBuilder::addCollapsedText(std::string_view text) {
  std::string& chars = m_index.m_chars;
  const std::size_t start = chars.size();
  const auto thisItem = itemCount();
  Line& l = line();
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      if (l.atLineStart) continue;
      if (l.hasPendingSpace) {
        l.pendingHasSegmentBreak = l.pendingHasSegmentBreak || c == '\n';
        continue;
      }
      chars += ' ';
      l.hasPendingSpace = true;
      l.pendingHidden = false;
      l.pendingHasSegmentBreak = c == '\n';
      l.pendingAfterWide = l.lastWide;
      l.pendingItem = thisItem;
      continue;
    }
    // A run of characters up to the next white space: only its first character meets a
    // pending space, and only its last one is remembered as the line's last.
    const auto isWideAt = [&text](std::size_t at, std::size_t& len) {
      len = 1;
      if (static_cast<unsigned char>(text[at]) < 0x80) return false;
      const char32_t cp = decodeUtf8At(text, at, len);
      return cp >= 0x2E80 && isWide(cp);
    };
    std::size_t len = 1;
    const bool wide = isWideAt(i, len);
    if (l.hasPendingSpace) {
      if (l.pendingHasSegmentBreak && l.pendingAfterWide && wide && !l.pendingHidden) {
        if (l.pendingItem == thisItem) {
          chars.pop_back();
        } else {
          --m_index.m_items[l.pendingItem].length;
        }
      }
      l.hasPendingSpace = false;
    }
    // The run also takes in single blanks between words: such a blank collapses with nothing,
    // and the character after it ends the pending space it would make.
    bool lastWide = wide;
    std::size_t end = i + len;
    while (end < text.size()) {
      const auto b = static_cast<unsigned char>(text[end]);
      if (b > ' ' && b < 0x80) {
        lastWide = false;
        ++end;
        continue;
      }
      if (b >= 0x80) {
        lastWide = isWideAt(end, len);
        end += len;
        continue;
      }
      if (b == ' ' && end + 1 < text.size() && static_cast<unsigned char>(text[end + 1]) > ' ') {
        ++end;
        continue;
      }
      if (b == ' ' || b == '\t' || b == '\n' || b == '\r') break;
      lastWide = false;  // another control character, shown as it is
      ++end;
    }
    chars.append(text.data() + i, end - i);
    l.atLineStart = false;
    l.lastWide = lastWide;
    i = end;
  }
  if (chars.size() > start) {
    TextIndex::Item item;
    item.offset = static_cast<std::uint32_t>(start);
    item.length = static_cast<std::uint32_t>(chars.size() - start);
    m_index.m_items.push_back(item);
  }
}

void TextIndexBuilder::addPreservedText(std::string_view text) {
  if (text.empty()) return;
  Line& l = line();
  l.hasPendingSpace = false;
  l.atLineStart = text.back() == '\n';
  l.lastWide = false;
  pushText(text);
}

void TextIndexBuilder::addPreLineText(std::string_view text) {
  while (true) {
    const std::size_t lf = text.find('\n');
    addCollapsedText(text.substr(0, lf));
    if (lf == std::string_view::npos) return;
    endLine();
    pushChar(TextIndex::ItemKind::kNewline);
    text.remove_prefix(lf + 1);
  }
}

// Text that is laid out but not shown (visibility: hidden) still takes its place on the line:
// it ends a run of collapsible spaces, and its own trailing space absorbs the next one.
void TextIndexBuilder::addHiddenText(const Context& parent, std::string_view text) {
  Line& l = line();
  if (parent.spaces != Spaces::kCollapse) {
    if (text.empty()) return;
    l.hasPendingSpace = false;
    l.atLineStart = text.back() == '\n';
    return;
  }
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (l.atLineStart || l.hasPendingSpace) continue;
      l.hasPendingSpace = true;
      l.pendingHidden = true;
      l.pendingHasSegmentBreak = false;
      l.pendingAfterWide = false;
      continue;
    }
    l.hasPendingSpace = false;
    l.atLineStart = false;
    l.lastWide = false;
  }
}

void TextIndexBuilder::addText(const Context& parent, std::string_view text) {
  std::string transformed;
  if (parent.transform != css::TextTransform::kNone) {
    transformed = css::transformText(text, parent.transform, m_wordStart);
    text = transformed;
  }
  switch (parent.spaces) {
    case Spaces::kPreserve:
      addPreservedText(text);
      break;
    case Spaces::kPreLine:
      addPreLineText(text);
      break;
    case Spaces::kCollapse:
      addCollapsedText(text);
      break;
  }
}

Display TextIndexBuilder::displayFor(std::uint32_t index) const {
  const Display base = displayOf(m_tree, index);
  if (m_styles == nullptr || neverRendered(m_tree, index)) return base;
  const css::ComputedStyle& style = m_styles->of(index);
  const Node& n = m_tree.node(index);
  if (n.ns != Namespace::kHtml) return style.display == css::Display::kNone ? Display::kNone : base;
  const bool isP = n.tag == Tag::kP;
  Display display = displayFromCss(style.display, base, isP);
  if (style.blockified && display != Display::kNone) display = blockify(display, isP);
  return display;
}

TextIndexBuilder::Spaces TextIndexBuilder::spacesFor(std::uint32_t index, Spaces parent) const {
  if (m_styles == nullptr) {
    return parent == Spaces::kPreserve || preservesWhiteSpace(m_tree.node(index))
               ? Spaces::kPreserve
               : Spaces::kCollapse;
  }
  switch (m_styles->of(index).whiteSpace) {
    case css::WhiteSpace::kPre:
    case css::WhiteSpace::kPreWrap:
    case css::WhiteSpace::kBreakSpaces:
      return Spaces::kPreserve;
    case css::WhiteSpace::kPreLine:
      return Spaces::kPreLine;
    default:
      return Spaces::kCollapse;
  }
}

void TextIndexBuilder::emitOption(std::uint32_t option) {
  pushRequiredBreak(1);
  pushText(dom::optionText(m_tree, option));
  pushRequiredBreak(1);
}

// A SELECT shows its options, one per line, and groups them under their OPTGROUP.
void TextIndexBuilder::emitSelect(std::uint32_t select) {
  std::uint32_t openGroup = kNoNode;  // the OPTGROUP being shown
  m_tree.forEachDescendant(
      select,
      [&](std::uint32_t n) {
        if (m_tree.isElement(n, Tag::kOption)) {
          emitOption(n);
          return Walk::kSkipChildren;
        }
        if (m_tree.isElement(n, Tag::kOptgroup)) {
          if (openGroup != kNoNode) return Walk::kSkipChildren;  // nested groups are not shown
          pushRequiredBreak(1);
          openGroup = n;
        }
        return Walk::kGoOn;
      },
      [&](std::uint32_t n) {
        if (n != openGroup) return;
        pushRequiredBreak(1);
        openGroup = kNoNode;
      });
}

bool TextIndexBuilder::isShown(std::uint32_t node) const {
  const Node& n = m_tree.node(node);
  return n.kind == NodeKind::kElement && displayFor(node) != Display::kNone;
}

bool TextIndexBuilder::hasLaterCell(std::uint32_t cell) const {
  for (std::uint32_t s = m_tree.node(cell).nextSibling; s != kNoNode;
       s = m_tree.node(s).nextSibling) {
    if (m_tree.node(s).kind == NodeKind::kElement && displayFor(s) == Display::kTableCell) {
      return true;
    }
  }
  return false;
}

// A row is followed by a line feed unless it is the last row of its table.
bool TextIndexBuilder::hasLaterRow(std::uint32_t row) const {
  for (std::uint32_t s = m_tree.node(row).nextSibling; s != kNoNode;
       s = m_tree.node(s).nextSibling) {
    if (isElementWithDisplay(s, Display::kTableRow)) return true;
  }
  const std::uint32_t section = m_tree.node(row).parent;
  if (section == kNoNode || !isElementWithDisplay(section, Display::kTableRowGroup)) return false;
  for (std::uint32_t s = m_tree.node(section).nextSibling; s != kNoNode;
       s = m_tree.node(s).nextSibling) {
    if (!isElementWithDisplay(s, Display::kTableRowGroup)) continue;
    for (std::uint32_t r = m_tree.node(s).firstChild; r != kNoNode;
         r = m_tree.node(r).nextSibling) {
      if (isElementWithDisplay(r, Display::kTableRow)) return true;
    }
  }
  return false;
}

void TextIndexBuilder::run() {
  const std::size_t count = m_tree.size();
  m_index.m_rendered.assign(count, TextIndex::Range{TextIndex::kNotRendered, 0});
  m_lines.assign(1, Line());
  m_contexts.push_back({0, true, true, Spaces::kCollapse, kNoNode, Display::kBlock});
  // Elements are opened on the way in and closed once their descendants are done.
  m_tree.forEachDescendant(
      0, [this](std::uint32_t index) { return enter(index); },
      [this](std::uint32_t index) { leave(index); });
}

Walk TextIndexBuilder::enter(std::uint32_t index) {
  const Node& node = m_tree.node(index);
  if (node.inTemplateContent) return Walk::kSkipChildren;
  const Context& parent = m_contexts.back();
  const bool shown = parent.rendered && parent.childrenRendered &&
                     (parent.shownChild == kNoNode || parent.shownChild == index);

  if (node.kind == NodeKind::kText) {
    m_index.m_textNodes.push_back(index);
    if (shown) {
      if (parent.visible) {
        addText(parent, m_tree.data(node));
      } else {
        addHiddenText(parent, m_tree.data(node));
      }
    }
    return Walk::kGoOn;
  }
  if (node.kind != NodeKind::kElement) return Walk::kGoOn;

  const Display display = displayFor(index);
  Context context{index,   shown && display != Display::kNone,
                  true,    spacesFor(index, parent.spaces),
                  kNoNode, display};
  if (m_styles != nullptr) {
    const css::ComputedStyle& style = m_styles->of(index);
    context.visible = style.visibility == css::Visibility::kVisible;
    context.transform = style.textTransform;
    context.outOfFlow = style.outOfFlow;
    // A hidden box keeps its place but shows none of its own text, breaks or tabs.
    if (!context.visible) context.display = hiddenLayout(display);
  }
  context.skipped = parent.skipped || (parent.childrenSkipped && parent.shownChild != index);
  if (context.skipped) {
    // Chromium keeps a closed DETAILS' content out of every innerText, that content's own
    // elements included (a hidden one too): an empty range rather than "not rendered".
    const std::uint32_t here = itemCount();
    m_index.m_rendered[index] = TextIndex::Range{here, here};
  }
  if (context.rendered) openElement(index, context.display, context);
  m_contexts.push_back(context);
  return Walk::kGoOn;
}

void TextIndexBuilder::leave(std::uint32_t index) {
  const Node& node = m_tree.node(index);
  if (node.kind != NodeKind::kElement || node.inTemplateContent) return;
  const Context context = m_contexts.back();
  m_contexts.pop_back();
  if (context.rendered) closeElement(index, context);
}

void TextIndexBuilder::openElement(std::uint32_t index, Display display, Context& context) {
  auto& range = m_index.m_rendered[index];
  switch (display) {
    case Display::kBlock:
    case Display::kParagraph:
      openBlockLine(context);
      pushRequiredBreak(display == Display::kParagraph ? 2 : 1);
      range.begin = itemCount();
      if (m_tree.isElement(index, Tag::kDetails) && !m_tree.hasAttr(index, "open")) {
        // A closed DETAILS shows only its first SUMMARY child.
        context.childrenRendered = false;
        context.childrenSkipped = true;
        for (std::uint32_t c = m_tree.node(index).firstChild; c != kNoNode;
             c = m_tree.node(c).nextSibling) {
          if (m_tree.isElement(c, Tag::kSummary)) {
            context.childrenRendered = true;
            context.shownChild = c;
            break;
          }
        }
      }
      break;
    case Display::kTableCell:
    case Display::kTableRow:
    case Display::kTableRowGroup:
      endLine();
      range.begin = itemCount();
      break;
    case Display::kBr:
      endLine();
      range.begin = range.end = itemCount();
      pushChar(TextIndex::ItemKind::kNewline);
      break;
    case Display::kReplaced:
      atomicInline();
      range.begin = itemCount();
      context.childrenRendered = false;
      break;
    case Display::kReplacedBlock:
      openBlockLine(context);
      pushRequiredBreak(1);
      range.begin = itemCount();
      context.childrenRendered = false;
      break;
    case Display::kHiddenBlock:
      endLine();
      range.begin = itemCount();
      context.childrenRendered = !m_tree.isElement(index, Tag::kImg);
      break;
    case Display::kInlineBlock:
      atomicInline();
      m_lines.emplace_back();
      range.begin = itemCount();
      break;
    case Display::kSelect:
      atomicInline();
      range.begin = itemCount();
      emitSelect(index);
      context.childrenRendered = false;
      break;
    case Display::kOption:
      endLine();
      pushRequiredBreak(1);
      range.begin = itemCount();
      pushText(dom::optionText(m_tree, index));
      range.end = itemCount();
      pushRequiredBreak(1);
      context.childrenRendered = false;
      break;
    default:
      range.begin = itemCount();
      break;
  }
}

void TextIndexBuilder::closeElement(std::uint32_t index, const Context& context) {
  auto& range = m_index.m_rendered[index];
  const Display display = context.display;
  switch (display) {
    case Display::kBlock:
    case Display::kParagraph:
      endLine();
      range.end = itemCount();
      pushRequiredBreak(display == Display::kParagraph ? 2 : 1);
      closeBlockLine(context);
      break;
    case Display::kTableCell:
      endLine();
      range.end = itemCount();
      if (hasLaterCell(index)) pushChar(TextIndex::ItemKind::kTab);
      break;
    case Display::kTableRow:
      endLine();
      range.end = itemCount();
      if (hasLaterRow(index)) pushChar(TextIndex::ItemKind::kNewline);
      break;
    case Display::kTableRowGroup:
      endLine();
      range.end = itemCount();
      break;
    case Display::kInlineBlock:
      endLine();
      m_lines.pop_back();
      range.end = itemCount();
      atomicInline();
      break;
    case Display::kReplacedBlock:
      range.end = itemCount();
      pushRequiredBreak(1);
      closeBlockLine(context);
      break;
    case Display::kHiddenBlock:
      endLine();
      range.end = itemCount();
      break;
    case Display::kBr:
    case Display::kOption:
      break;  // complete since it was opened
    default:
      range.end = itemCount();
      break;
  }
}

TextIndex::TextIndex(const Tree& tree, const css::StyleMap* styles) : m_tree(tree) {
  TextIndexBuilder builder(*this, styles);
  builder.run();
}

std::optional<std::string> TextIndex::innerText(std::uint32_t element,
                                                std::size_t maxUtf16Units) const {
  const Range range = m_rendered[element];
  if (range.begin == kNotRendered) return textContent(element, maxUtf16Units);
  std::string out;
  std::size_t units = 0;
  std::uint32_t pendingBreaks = 0;
  auto flush = [&]() {
    for (; pendingBreaks > 0; --pendingBreaks) {
      units += 2;
      out.append("\r\n");
    }
  };
  for (std::uint32_t i = range.begin; i < range.end; ++i) {
    const Item& item = m_items[i];
    switch (item.kind) {
      case ItemKind::kRequiredBreak:
        if (!out.empty()) pendingBreaks = std::max(pendingBreaks, item.length);
        continue;
      case ItemKind::kText:
        if (item.length == 0) continue;
        flush();
        if (!appendCounted(out, std::string_view(m_chars).substr(item.offset, item.length), units,
                           maxUtf16Units)) {
          return std::nullopt;
        }
        continue;
      case ItemKind::kTab:
        flush();
        out += '\t';
        ++units;
        break;
      case ItemKind::kNewline:
        flush();
        out.append("\r\n");
        units += 2;
        break;
    }
    if (units > maxUtf16Units) return std::nullopt;
  }
  return out;
}

std::optional<std::string> TextIndex::textContent(std::uint32_t element,
                                                  std::size_t maxUtf16Units) const {
  std::string out;
  const Node& node = m_tree.node(element);
  if (node.kind != NodeKind::kElement || node.inTemplateContent) return out;
  // Its descendant text nodes: those listed from its index up to the end of its subtree.
  const auto first = std::lower_bound(m_textNodes.begin(), m_textNodes.end(), element);
  const auto last = std::lower_bound(first, m_textNodes.end(), m_tree.subtreeEnd(element));
  std::size_t units = 0;
  for (auto it = first; it != last; ++it) {
    if (!appendCounted(out, m_tree.data(m_tree.node(*it)), units, maxUtf16Units)) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace quor::dom
