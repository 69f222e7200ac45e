#pragma once

// innerText for every element of a document, from one walk over the tree.
//
// The walk lays the whole document out once as browsers do: each element by its computed CSS
// when the page has style sheets or style attributes, else by its tag's default display: white
// space is collapsed per inline formatting context, so a space belongs to the first text that holds
// it and is dropped at the start and end of a line, as in Chromium. The result is one flat stream
// of items (text, tab, line feed, required line break count); each element owns a contiguous range
// of it, and its innerText is that range resolved by the HTML standard's rules (leading and
// trailing required line breaks dropped, a run replaced by as many line feeds as its largest
// count). Runs of required line breaks are merged while the stream is built, so resolving an
// element's text stops after at most about twice its length in items: asking whether a text is
// longer than a limit costs no more than the limit.
//
// An element that is not rendered itself (inside HEAD, SCRIPT, an element with the hidden
// attribute, a hidden input, ...) gives its text content instead, as Chromium does; an element
// in the content of a closed DETAILS (outside its summary) gives an empty text, as Chromium does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser/static/dom.h"

namespace quor::css {
class StyleMap;
}

namespace quor::dom {

class TextIndex {
 public:
  // REQUIRES: tree outlives the index. With `styles` (the page's computed CSS) elements are laid
  // out by their computed display, visibility, text-transform and white-space instead of their
  // tag defaults; the styles are read only while the index is built.
  explicit TextIndex(const Tree& tree, const css::StyleMap* styles = nullptr);

  // The element's innerText with every line feed written as CR LF, or nullopt when it has more
  // than maxUtf16Units UTF-16 code units.
  std::optional<std::string> innerText(std::uint32_t element,
                                       std::size_t maxUtf16Units = kUnlimited) const;
  // The concatenated text of the element's descendant text nodes, line feeds as CR LF.
  std::optional<std::string> textContent(std::uint32_t element,
                                         std::size_t maxUtf16Units = kUnlimited) const;

  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

 private:
  enum class ItemKind : std::uint8_t { kText, kTab, kNewline, kRequiredBreak };
  struct Item {
    std::uint32_t offset = 0;  // kText: the characters in m_chars
    std::uint32_t length = 0;  // kText: their length; kRequiredBreak: the count
    ItemKind kind = ItemKind::kText;
  };
  struct Range {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  static constexpr std::uint32_t kNotRendered = 0xFFFFFFFFu;

  friend class TextIndexBuilder;

  const Tree& m_tree;
  std::string m_chars;
  std::vector<Item> m_items;
  std::vector<Range> m_rendered;  // per node: its children's items
  // Every text node outside template contents, in document order: an element's descendant text
  // nodes are those from its index up to the end of its subtree.
  std::vector<std::uint32_t> m_textNodes;
};

}  // namespace quor::dom
