#pragma once

// CSS selectors: parsed from tokens, matched right to left against a dom::Tree.
//
// Supported: type, universal, #id, .class, attribute selectors with every operator and the
// i/s flags, the four combinators, :not() :is() :where() (and :-webkit-any()), the child and
// type position pseudo-classes (:first-child ... :nth-last-of-type()), :root, :empty, :link and
// :any-link (A, AREA and LINK with an href), :checked, :disabled and :enabled. The dynamic
// pseudo-classes (:hover, :focus, :visited, ...) and :has() are understood but never match, as
// for a page nobody points at. A selector for a pseudo-element (::before) is valid but applies to
// no element. Anything else makes the selector invalid, and with it its whole rule, as browsers
// drop a rule whose selector list holds one invalid selector.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser/static/css/tokenizer.h"
#include "browser/static/dom.h"

namespace quor::css {

enum class Combinator : std::uint8_t { kNone, kDescendant, kChild, kNextSibling, kLaterSibling };

enum class SimpleKind : std::uint8_t { kType, kId, kClass, kAttr, kPseudo };

enum class AttrOp : std::uint8_t {
  kExists,
  kEquals,     // =
  kIncludes,   // ~=
  kDash,       // |=
  kPrefix,     // ^=
  kSuffix,     // $=
  kSubstring,  // *=
};

enum class PseudoClass : std::uint8_t {
  kNever,  // dynamic and unsupported-but-valid ones
  kNthChild,
  kNthLastChild,
  kNthOfType,
  kNthLastOfType,
  kOnlyChild,
  kOnlyOfType,
  kRoot,
  kEmpty,
  kLink,
  kChecked,
  kDisabled,
  kEnabled,
  kNot,
  kIs,  // also :where() (specificity 0) and :-webkit-any()
};

struct Selector;

struct SimpleSelector {
  SimpleKind kind = SimpleKind::kType;
  AttrOp op = AttrOp::kExists;
  PseudoClass pseudo = PseudoClass::kNever;
  bool caseInsensitive = false;  // attribute value compared ignoring ASCII case
  std::string name;              // type (lower case; empty for "*"), id, class or attribute name
  std::string value;             // attribute value
  int a = 0;                     // :nth-*(): a*n+b
  int b = 0;
  std::vector<Selector> list;  // :not() and :is()
};

// One compound selector and the combinator that joins it to the compound on its left.
struct Compound {
  std::vector<SimpleSelector> simples;
  Combinator combinator = Combinator::kNone;
};

struct Selector {
  std::vector<Compound> compounds;  // left to right
  std::uint32_t specificity = 0;    // a << 16 | b << 8 | c, each capped at 255
  bool pseudoElement = false;       // applies to a pseudo-element, so to no element
};

// Parses a selector list. False when any selector of it is invalid (the rule is dropped).
bool parseSelectorList(std::span<const Token> tokens, std::vector<Selector>& out);

// What matching needs of every element, computed once per tree: parents and previous siblings
// among elements, positions among siblings, ids and class names.
class MatchContext {
 public:
  // REQUIRES: tree outlives the context.
  explicit MatchContext(const dom::Tree& tree);

  const dom::Tree& tree() const { return m_tree; }
  bool matches(const Selector& selector, std::uint32_t element) const;

  std::string_view id(std::uint32_t element) const { return m_info[element].id; }
  bool hasStyleAttribute(std::uint32_t element) const { return m_info[element].hasStyle; }
  std::span<const std::string_view> classes(std::uint32_t element) const {
    const Info& info = m_info[element];
    return {m_classes.data() + info.classBegin, info.classCount};
  }

 private:
  enum class Result : std::uint8_t { kMatches, kFailsLocally, kFailsAllSiblings, kFailsCompletely };
  struct Info {
    std::uint32_t parent = dom::kNoNode;    // parent element, kNoNode for the root
    std::uint32_t previous = dom::kNoNode;  // previous element sibling
    std::uint32_t childIndex = 0;           // 1-based among element siblings
    std::uint32_t siblingCount = 0;
    std::uint32_t typeIndex = 0;  // 1-based among element siblings of the same name
    std::uint32_t typeCount = 0;
    std::uint32_t classBegin = 0;
    std::uint32_t classCount = 0;
    std::string_view id;
    bool hasStyle = false;  // has a style attribute
  };

  Result matchFrom(const Selector& selector, std::size_t compound, std::uint32_t element,
                   int depth) const;
  bool matchCompound(const Compound& compound, std::uint32_t element, int depth) const;
  bool matchSimple(const SimpleSelector& simple, std::uint32_t element, int depth) const;
  bool matchAttr(const SimpleSelector& simple, std::uint32_t element) const;

  const dom::Tree& m_tree;
  std::vector<Info> m_info;
  std::vector<std::string_view> m_classes;
};

// Whether a*n+b (n = 0, 1, 2, ...) takes the value `position` (1-based).
bool nthMatches(int a, int b, std::uint32_t position);

}  // namespace quor::css
