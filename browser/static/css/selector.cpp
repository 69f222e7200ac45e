/*
 * Parses CSS selector lists from tokens into Selector values and matches them against elements of
 * a dom::Tree. SelectorParser splits a list at top-level commas and builds each complex selector
 * from compounds joined by combinators, packing its specificity. For :not() and the :is() family
 * it recurses with a deeper nesting level. MatchContext is built once per tree, recording for each
 * element its id, classes, element parent, previous element sibling and positions among siblings
 * and same-type siblings, so that matching reads these tables instead of walking the tree.
 * Matching starts at the rightmost compound and moves left through ancestors or siblings, using a
 * three-way failure result to cut off searches that cannot succeed.
 */
#include "browser/static/css/selector.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "template/text.h"

namespace quor::css {
namespace {

// Selectors nest (:not(:is(...))) at most this deep; deeper ones are invalid.
constexpr int kMaxNesting = 16;
// A selector longer than this many simple selectors is invalid: no real page needs one, and a
// hostile one would cost time on every element.
constexpr std::size_t kMaxSimples = 128;

using Tokens = std::span<const Token>;

bool isWs(const Token& t) { return t.type == TokenType::kWhitespace; }

// The index just after the block or function opened at `open`, or tokens.size() when unclosed.
std::size_t skipBlock(Tokens tokens, std::size_t open) {
  // Every opener, a function token included, raises the depth, and any closer lowers it regardless
  // of kind. The result is one past the closer that brings the depth back to zero.
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    switch (tokens[i].type) {
      case TokenType::kOpenParen:
      case TokenType::kOpenSquare:
      case TokenType::kOpenCurly:
      case TokenType::kFunction:
        ++depth;
        break;
      case TokenType::kCloseParen:
      case TokenType::kCloseSquare:
      case TokenType::kCloseCurly:
        if (--depth == 0) return i + 1;
        break;
      default:
        break;
    }
  }
  return tokens.size();
}

// Drops only leading and trailing whitespace tokens; inner whitespace stays significant for
// combinators.
Tokens trim(Tokens t) {
  while (!t.empty() && isWs(t.front())) t = t.subspan(1);
  while (!t.empty() && isWs(t.back())) t = t.first(t.size() - 1);
  return t;
}

// Attributes whose values HTML compares ignoring ASCII case in selectors.
bool caseInsensitiveAttr(std::string_view name) {
  // Linear search of the default list; an explicit "i" or "s" flag in the selector overrides it.
  static constexpr std::string_view kNames[] = {
      "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
      "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
      "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
      "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
      "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
      "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
      "type",       "valign",         "valuetype", "vlink"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Bounds a and b to plus or minus one billion so they fit in an int.
int clampInt(long long v) {
  return static_cast<int>(std::clamp<long long>(v, -1'000'000'000LL, 1'000'000'000LL));
}

// Parses the argument of :nth-*(): "odd", "even", "b", "an", "an+b" (spaces allowed around
// the sign of b).
bool parseNth(Tokens tokens, int& a, int& b) {
  // Rebuilds the argument as one lower-case string before parsing it: a number's sign is written
  // from t.sign and its magnitude without sign, and a dimension's unit such as "n" or "n-1" is
  // appended. Whitespace is dropped, and non-integers and other tokens fail. For example "-2n + 3"
  // becomes "-2n+3".
  std::string text;
  for (const Token& t : trim(tokens)) {
    switch (t.type) {
      case TokenType::kIdent:
        text += asciiLower(t.value);
        break;
      case TokenType::kNumber:
      case TokenType::kDimension: {
        if (!t.isInteger) return false;
        if (t.sign != 0) text += t.sign;
        text += std::to_string(std::llabs(static_cast<long long>(t.number)));
        if (t.type == TokenType::kDimension) text += asciiLower(t.value);
        break;
      }
      case TokenType::kDelim:
        if (t.value != "+" && t.value != "-") return false;
        text += t.value;
        break;
      case TokenType::kWhitespace:
        break;
      default:
        return false;
    }
  }
  if (text == "odd") {
    a = 2;
    b = 1;
    return true;
  }
  if (text == "even") {
    a = 2;
    b = 0;
    return true;
  }
  // An optional sign followed by at least one digit. At most 12 characters, so at most 12 digits,
  // which cannot overflow a long long before clampInt.
  auto parseInt = [](std::string_view s, long long& v) {
    if (s.empty() || s.size() > 12) return false;
    std::size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
      negative = s[0] == '-';
      i = 1;
    }
    if (i == s.size()) return false;
    v = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    if (negative) v = -v;
    return true;
  };
  // The first 'n' splits the coefficient from the offset: "n" and "+n" mean a=1, "-n" means a=-1,
  // and "-n+3" gives a=-1, b=3.
  const std::size_t n = text.find('n');
  long long av = 0;
  long long bv = 0;
  if (n == std::string::npos) {
    if (!parseInt(text, bv)) return false;
  } else {
    const std::string_view head = std::string_view(text).substr(0, n);
    if (head.empty() || head == "+") {
      av = 1;
    } else if (head == "-") {
      av = -1;
    } else if (!parseInt(head, av)) {
      return false;
    }
    const std::string_view tail = std::string_view(text).substr(n + 1);
    // The offset must carry a sign, so "2n3" is rejected, while "2n" alone leaves b at 0.
    if (!tail.empty() && (tail[0] != '+' && tail[0] != '-')) return false;
    if (!tail.empty() && !parseInt(tail, bv)) return false;
  }
  a = clampInt(av);
  b = clampInt(bv);
  return true;
}

class SelectorParser {
 public:
  explicit SelectorParser(int depth) : m_depth(depth) {}

  // Fails the whole list if any piece is invalid, including an empty piece from "a,,b" or a
  // trailing comma. Commas inside functions or brackets do not split, because those blocks are
  // skipped whole.
  bool parseList(Tokens tokens, std::vector<Selector>& out) {
    if (m_depth > kMaxNesting) return false;
    std::size_t start = 0;
    // The loop runs once with i == size so that the last piece is parsed as well.
    for (std::size_t i = 0; i <= tokens.size();) {
      if (i == tokens.size() || tokens[i].type == TokenType::kComma) {
        Selector selector;
        if (!parseComplex(trim(tokens.subspan(start, i - start)), selector)) return false;
        out.push_back(std::move(selector));
        start = ++i;
        continue;
      }
      const TokenType type = tokens[i].type;
      if (type == TokenType::kFunction || type == TokenType::kOpenParen ||
          type == TokenType::kOpenSquare || type == TokenType::kOpenCurly) {
        i = skipBlock(tokens, i);
      } else {
        ++i;
      }
    }
    return !out.empty();
  }

 private:
  bool parseComplex(Tokens tokens, Selector& selector) {
    if (tokens.empty()) return false;
    std::size_t i = 0;
    Combinator pending = Combinator::kNone;
    // Simple selectors are counted across all compounds, so a long chain is capped as a whole at
    // kMaxSimples.
    std::size_t simples = 0;
    while (i < tokens.size()) {
      Compound compound;
      compound.combinator = pending;
      if (!parseCompound(tokens, i, compound, selector)) return false;
      simples += compound.simples.size();
      if (simples > kMaxSimples) return false;
      selector.compounds.push_back(std::move(compound));
      // The combinator to the next compound, if any.
      bool sawSpace = false;
      while (i < tokens.size() && isWs(tokens[i])) {
        sawSpace = true;
        ++i;
      }
      if (i == tokens.size()) break;
      if (selector.pseudoElement) return false;  // nothing may follow a pseudo-element
      // Whitespace alone means a descendant combinator. Whitespace before '>', '+' or '~' is
      // absorbed into that combinator, so "a > b" and "a>b" parse alike.
      pending = sawSpace ? Combinator::kDescendant : Combinator::kNone;
      if (isDelim(tokens[i], '>')) {
        pending = Combinator::kChild;
      } else if (isDelim(tokens[i], '+')) {
        pending = Combinator::kNextSibling;
      } else if (isDelim(tokens[i], '~')) {
        pending = Combinator::kLaterSibling;
      }
      if (pending == Combinator::kNone) return false;
      // After an explicit combinator the following whitespace is skipped; a trailing combinator
      // such as "a >" is invalid.
      if (pending != Combinator::kDescendant) {
        ++i;
        while (i < tokens.size() && isWs(tokens[i])) ++i;
        if (i == tokens.size()) return false;
      }
    }
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    for (const Compound& compound : selector.compounds) {
      for (const SimpleSelector& s : compound.simples) addSpecificity(s, a, b, c);
    }
    // Each count saturates at 255, and they are packed as a<<16 | b<<8 | c so that comparing
    // integers compares specificity: "#nav .item a" gives 0x010101.
    selector.specificity = (std::min(a, 255u) << 16) | (std::min(b, 255u) << 8) | std::min(c, 255u);
    return !selector.compounds.empty();
  }

  static void addSpecificity(const SimpleSelector& s, std::uint32_t& a, std::uint32_t& b,
                             std::uint32_t& c) {
    switch (s.kind) {
      case SimpleKind::kType:
        // The universal selector has an empty name and counts nothing.
        if (!s.name.empty()) ++c;
        return;
      case SimpleKind::kId:
        ++a;
        return;
      case SimpleKind::kClass:
      case SimpleKind::kAttr:
        ++b;
        return;
      case SimpleKind::kPseudo:
        break;
    }
    // :not() and :is() count the largest specificity among their arguments.
    if (s.pseudo == PseudoClass::kNot || s.pseudo == PseudoClass::kIs) {
      // :where() has an empty list of counted arguments (b == -1 marks it).
      if (s.b == -1) return;
      std::uint32_t best = 0;
      for (const Selector& inner : s.list) best = std::max(best, inner.specificity);
      a += best >> 16;
      b += (best >> 8) & 0xFF;
      c += best & 0xFF;
      return;
    }
    // Every other pseudo-class, including the nth forms and those that never match, counts once in
    // b.
    ++b;
  }

  // Reads simple selectors until whitespace, a combinator or the end; it fails if it consumed
  // nothing. A pseudo-element only sets selector.pseudoElement and adds no simple selector, so it
  // adds no specificity.
  bool parseCompound(Tokens tokens, std::size_t& i, Compound& compound, Selector& selector) {
    const std::size_t start = i;
    while (i < tokens.size()) {
      const Token& t = tokens[i];
      if (isWs(t) || isDelim(t, '>') || isDelim(t, '+') || isDelim(t, '~')) break;
      // After a pseudo-element only items introduced by a colon may follow.
      if (selector.pseudoElement && t.type != TokenType::kColon) return false;
      SimpleSelector simple;
      if (t.type == TokenType::kIdent || isDelim(t, '*')) {
        if (i != start) return false;  // a type selector comes first
        // A namespace prefix such as "svg|a" makes the selector invalid.
        if (i + 1 < tokens.size() && isDelim(tokens[i + 1], '|')) return false;  // namespaces
        simple.kind = SimpleKind::kType;
        if (t.type == TokenType::kIdent) simple.name = asciiLower(t.value);
        ++i;
      } else if (t.type == TokenType::kHash) {
        // Only a hash token flagged as an identifier forms an id selector.
        if (!t.hashIsId) return false;
        simple.kind = SimpleKind::kId;
        simple.name = t.value;
        ++i;
      } else if (isDelim(t, '.')) {
        if (i + 1 >= tokens.size() || tokens[i + 1].type != TokenType::kIdent) return false;
        simple.kind = SimpleKind::kClass;
        simple.name = tokens[i + 1].value;
        i += 2;
      } else if (t.type == TokenType::kOpenSquare) {
        const std::size_t end = skipBlock(tokens, i);
        // The block must end in ']'; only the tokens between the brackets go to parseAttribute.
        if (end > tokens.size() || tokens[end - 1].type != TokenType::kCloseSquare) return false;
        if (!parseAttribute(tokens.subspan(i + 1, end - i - 2), simple)) return false;
        i = end;
      } else if (t.type == TokenType::kColon) {
        ++i;
        if (i < tokens.size() && tokens[i].type == TokenType::kColon) {
          ++i;
          if (i >= tokens.size()) return false;
          if (!pseudoElementName(tokens[i])) return false;
          // A functional pseudo-element such as ::part(...) is skipped with its whole argument
          // block.
          i = tokens[i].type == TokenType::kFunction ? skipBlock(tokens, i) : i + 1;
          selector.pseudoElement = true;
          continue;
        }
        if (i >= tokens.size()) return false;
        const std::string name = asciiLower(tokens[i].value);
        // The four legacy pseudo-elements are also accepted with a single colon.
        if (tokens[i].type == TokenType::kIdent &&
            (name == "before" || name == "after" || name == "first-line" ||
             name == "first-letter")) {
          ++i;
          selector.pseudoElement = true;
          continue;
        }
        if (!parsePseudoClass(tokens, i, simple)) return false;
      } else {
        return false;
      }
      compound.simples.push_back(std::move(simple));
    }
    return i > start;
  }

  static bool pseudoElementName(const Token& t) {
    if (t.type != TokenType::kIdent && t.type != TokenType::kFunction) return false;
    const std::string name = asciiLower(t.value);
    // Any name with a -webkit- prefix is accepted as a pseudo-element.
    if (name.rfind("-webkit-", 0) == 0) return true;
    static constexpr std::string_view kKnown[] = {
        "before",       "after",   "first-line", "first-letter",         "selection",
        "placeholder",  "marker",  "backdrop",   "file-selector-button", "cue",
        "part",         "slotted", "highlight",  "target-text",          "spelling-error",
        "grammar-error"};
    return std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown);
  }

  bool parseAttribute(Tokens inner, SimpleSelector& simple) {
    inner = trim(inner);
    simple.kind = SimpleKind::kAttr;
    std::size_t i = 0;
    if (i >= inner.size() || inner[i].type != TokenType::kIdent) return false;
    // The attribute name is lowered; the wanted value keeps its case, and matching handles case
    // through caseInsensitive.
    simple.name = asciiLower(inner[i++].value);
    while (i < inner.size() && isWs(inner[i])) ++i;
    if (i == inner.size()) {
      simple.op = AttrOp::kExists;
      return true;
    }
    if (inner[i].type != TokenType::kDelim) return false;
    // A lone "=" means equality; any other operator character must be followed by a separate "="
    // delimiter token, as in "~=".
    const char first = inner[i].value[0];
    if (first == '=') {
      simple.op = AttrOp::kEquals;
      ++i;
    } else {
      if (i + 1 >= inner.size() || !isDelim(inner[i + 1], '=')) return false;
      switch (first) {
        case '~':
          simple.op = AttrOp::kIncludes;
          break;
        case '|':
          simple.op = AttrOp::kDash;
          break;
        case '^':
          simple.op = AttrOp::kPrefix;
          break;
        case '$':
          simple.op = AttrOp::kSuffix;
          break;
        case '*':
          simple.op = AttrOp::kSubstring;
          break;
        default:
          return false;
      }
      i += 2;
    }
    while (i < inner.size() && isWs(inner[i])) ++i;
    if (i >= inner.size() ||
        (inner[i].type != TokenType::kIdent && inner[i].type != TokenType::kString)) {
      return false;
    }
    simple.value = inner[i++].value;
    while (i < inner.size() && isWs(inner[i])) ++i;
    // The HTML default comes first and a flag then overrides it: [type="A" s] compares
    // case-sensitively, [title="a" i] ignoring case.
    simple.caseInsensitive = caseInsensitiveAttr(simple.name);
    if (i < inner.size()) {
      if (inner[i].type != TokenType::kIdent) return false;
      const std::string flag = asciiLower(inner[i].value);
      if (flag == "i") {
        simple.caseInsensitive = true;
      } else if (flag == "s") {
        simple.caseInsensitive = false;
      } else {
        return false;
      }
      ++i;
      while (i < inner.size() && isWs(inner[i])) ++i;
      // Nothing may follow the flag.
      if (i != inner.size()) return false;
    }
    return true;
  }

  bool parsePseudoClass(Tokens tokens, std::size_t& i, SimpleSelector& simple) {
    simple.kind = SimpleKind::kPseudo;
    const Token& t = tokens[i];
    const std::string name = asciiLower(t.value);
    if (t.type == TokenType::kIdent) {
      ++i;
      static constexpr std::string_view kNever[] = {"hover",
                                                    "active",
                                                    "focus",
                                                    "focus-within",
                                                    "focus-visible",
                                                    "visited",
                                                    "target",
                                                    "indeterminate",
                                                    "default",
                                                    "valid",
                                                    "invalid",
                                                    "in-range",
                                                    "out-of-range",
                                                    "required",
                                                    "optional",
                                                    "read-only",
                                                    "read-write",
                                                    "placeholder-shown",
                                                    "autofill",
                                                    "-webkit-autofill",
                                                    "fullscreen",
                                                    "-webkit-full-screen",
                                                    "modal",
                                                    "picture-in-picture",
                                                    "playing",
                                                    "paused",
                                                    "future",
                                                    "past",
                                                    "current",
                                                    "user-invalid",
                                                    "-webkit-any-link",
                                                    "scope",
                                                    "defined",
                                                    "first",
                                                    "left",
                                                    "right",
                                                    "blank",
                                                    "popover-open"};
      // first-child, last-child, first-of-type and last-of-type become nth forms with b set to 1.
      if (name == "first-child") {
        simple.pseudo = PseudoClass::kNthChild;
        simple.b = 1;
      } else if (name == "last-child") {
        simple.pseudo = PseudoClass::kNthLastChild;
        simple.b = 1;
      } else if (name == "only-child") {
        simple.pseudo = PseudoClass::kOnlyChild;
      } else if (name == "first-of-type") {
        simple.pseudo = PseudoClass::kNthOfType;
        simple.b = 1;
      } else if (name == "last-of-type") {
        simple.pseudo = PseudoClass::kNthLastOfType;
        simple.b = 1;
      } else if (name == "only-of-type") {
        simple.pseudo = PseudoClass::kOnlyOfType;
      } else if (name == "root") {
        simple.pseudo = PseudoClass::kRoot;
      } else if (name == "empty") {
        simple.pseudo = PseudoClass::kEmpty;
      } else if (name == "link" || name == "any-link" || name == "-webkit-any-link") {
        simple.pseudo = PseudoClass::kLink;
      } else if (name == "checked") {
        simple.pseudo = PseudoClass::kChecked;
      } else if (name == "disabled") {
        simple.pseudo = PseudoClass::kDisabled;
      } else if (name == "enabled") {
        simple.pseudo = PseudoClass::kEnabled;
      } else if (name == "scope" || name == "defined") {
        // :scope in a style sheet is :root; every HTML element is defined.
        simple.pseudo = name == "scope" ? PseudoClass::kRoot : PseudoClass::kIs;
        if (name == "defined") {
          Selector any;
          any.compounds.emplace_back().simples.emplace_back();
          simple.list.push_back(std::move(any));
        }
      } else if (std::find(std::begin(kNever), std::end(kNever), name) != std::end(kNever)) {
        simple.pseudo = PseudoClass::kNever;
      } else {
        return false;
      }
      return true;
    }
    if (t.type != TokenType::kFunction) return false;
    const std::size_t end = skipBlock(tokens, i);
    // The arguments are the tokens between the function token and its closing parenthesis; i moves
    // past the block.
    if (end > tokens.size() || tokens[end - 1].type != TokenType::kCloseParen) return false;
    const Tokens args = tokens.subspan(i + 1, end - i - 2);
    i = end;
    if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
        name == "nth-last-of-type") {
      simple.pseudo = name == "nth-child"        ? PseudoClass::kNthChild
                      : name == "nth-last-child" ? PseudoClass::kNthLastChild
                      : name == "nth-of-type"    ? PseudoClass::kNthOfType
                                                 : PseudoClass::kNthLastOfType;
      return parseNth(args, simple.a, simple.b);
    }
    if (name == "not" || name == "is" || name == "where" || name == "matches" ||
        name == "-webkit-any") {
      simple.pseudo = name == "not" ? PseudoClass::kNot : PseudoClass::kIs;
      // b == -1 marks :where(), so addSpecificity counts nothing for it.
      if (name == "where") simple.b = -1;
      // A nested parser one level deeper; beyond kMaxNesting its parseList fails, which makes the
      // whole selector invalid.
      SelectorParser inner(m_depth + 1);
      if (!inner.parseList(args, simple.list)) return false;
      // A pseudo-element inside them matches nothing.
      std::erase_if(simple.list, [](const Selector& s) { return s.pseudoElement; });
      // When every argument was a pseudo-element the list ends up empty: :not() then matches every
      // element and :is() none.
      return true;
    }
    // These are valid but never match; their arguments are not parsed.
    if (name == "has" || name == "lang" || name == "host-context" || name == "host") {
      simple.pseudo = PseudoClass::kNever;
      return true;
    }
    // Any other functional pseudo-class makes the selector invalid.
    return false;
  }

  int m_depth;
};

bool attrValueMatches(const SimpleSelector& s, std::string_view value) {
  const std::string_view want = s.value;
  auto eq = [&](std::string_view a, std::string_view b) {
    return s.caseInsensitive ? equalsIgnoringAsciiCase(a, b) : a == b;
  };
  switch (s.op) {
    case AttrOp::kExists:
      return true;
    case AttrOp::kEquals:
      return eq(value, want);
    case AttrOp::kIncludes: {
      // The wanted word must be non-empty and free of whitespace. The value is split on ASCII
      // whitespace, and any one word equal to it matches.
      if (want.empty() || want.find_first_of(" \t\n\r\f") != std::string_view::npos) return false;
      std::size_t i = 0;
      while (i < value.size()) {
        while (i < value.size() &&
               std::string_view(" \t\n\r\f").find(value[i]) != std::string_view::npos) {
          ++i;
        }
        std::size_t j = i;
        while (j < value.size() &&
               std::string_view(" \t\n\r\f").find(value[j]) == std::string_view::npos) {
          ++j;
        }
        if (j > i && eq(value.substr(i, j - i), want)) return true;
        i = j;
      }
      return false;
    }
    case AttrOp::kDash:
      // [lang|=en] matches "en" and "en-US" but not "english".
      return eq(value, want) || (value.size() > want.size() && value[want.size()] == '-' &&
                                 eq(value.substr(0, want.size()), want));
    case AttrOp::kPrefix:
      // An empty wanted value never matches for the prefix, suffix and substring operators.
      return !want.empty() && value.size() >= want.size() && eq(value.substr(0, want.size()), want);
    case AttrOp::kSuffix:
      return !want.empty() && value.size() >= want.size() &&
             eq(value.substr(value.size() - want.size()), want);
    case AttrOp::kSubstring: {
      if (want.empty() || value.size() < want.size()) return false;
      // Compares each window with eq so that case-insensitive matching also applies to substrings.
      for (std::size_t i = 0; i + want.size() <= value.size(); ++i) {
        if (eq(value.substr(i, want.size()), want)) return true;
      }
      return false;
    }
  }
  return false;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

// Appends to out only when the whole list parses; on failure out is left untouched.
bool parseSelectorList(std::span<const Token> tokens, std::vector<Selector>& out) {
  std::vector<Selector> parsed;
  if (!SelectorParser(0).parseList(trim(tokens), parsed)) return false;
  for (Selector& s : parsed) out.push_back(std::move(s));
  return true;
}

// True when position equals a*n + b for some n >= 0. For 2n+1 at position 5: diff 4, 4 % 2 = 0, 4
// / 2 = 2, so it matches. For -n+3 at position 4: diff 1, 1 / -1 = -1, so it does not, limiting
// the match to positions 1 through 3.
bool nthMatches(int a, int b, std::uint32_t position) {
  const long long diff = static_cast<long long>(position) - b;
  if (a == 0) return diff == 0;
  if (diff % a != 0) return false;
  return diff / a >= 0;
}

// m_info holds one entry per node, indexed like the tree. The pass also visits the document node,
// so its element children get positions.
MatchContext::MatchContext(const dom::Tree& tree) : m_tree(tree), m_info(tree.size()) {
  // Per kind of element among a parent's children: one child of that kind and the count.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> small;
  // Same local name; the tag settles it without comparing names except for unknown tags.
  const auto sameType = [&tree](std::uint32_t a, std::uint32_t b) {
    const dom::Node& x = tree.node(a);
    const dom::Node& y = tree.node(b);
    if (x.tag != y.tag || x.ns != y.ns) return false;
    return x.tag != dom::Tag::kOther || tree.localName(a) == tree.localName(b);
  };
  // Used instead of `small` when a parent has more than 16 element children; it is keyed by local
  // name only.
  std::unordered_map<std::string_view, std::uint32_t> large;
  std::vector<std::uint32_t> children;
  for (std::uint32_t n = 0; n < tree.size(); ++n) {
    const dom::Node& node = tree.node(n);
    // Template contents are skipped, and only elements and the document node are examined as
    // parents.
    if (node.inTemplateContent) continue;
    if (node.kind != dom::NodeKind::kElement && node.kind != dom::NodeKind::kDocument) continue;
    if (node.kind == dom::NodeKind::kElement && node.attrCount > 0) {
      Info& info = m_info[n];
      // One pass over the attributes for the three that matching and the cascade read.
      std::optional<std::string_view> cls;
      for (std::uint32_t a = 0; a < node.attrCount; ++a) {
        const dom::AttrView attr = tree.attrAt(n, a);
        if (attr.ns != dom::AttrNamespace::kNone) continue;
        // Only the first id and the first class attribute count; later duplicates are ignored, and
        // so are namespaced attributes.
        if (attr.name == "id" && info.id.data() == nullptr) {
          info.id = attr.value;
        } else if (attr.name == "class" && !cls) {
          cls = attr.value;
        } else if (attr.name == "style") {
          info.hasStyle = true;
        }
      }
      if (cls) {
        // Class names go into the shared m_classes array, and each element keeps its range as
        // classBegin and classCount. "a  b" yields two names.
        info.classBegin = static_cast<std::uint32_t>(m_classes.size());
        std::size_t i = 0;
        while (i < cls->size()) {
          while (i < cls->size() && isAsciiSpace((*cls)[i])) ++i;
          std::size_t j = i;
          while (j < cls->size() && !isAsciiSpace((*cls)[j])) ++j;
          if (j > i) m_classes.push_back(cls->substr(i, j - i));
          i = j;
        }
        info.classCount = static_cast<std::uint32_t>(m_classes.size() - info.classBegin);
      }
    }
    // Positions of this node's element children among each other and among their kind.
    children.clear();
    for (std::uint32_t c = node.firstChild; c != dom::kNoNode; c = tree.node(c).nextSibling) {
      if (tree.node(c).kind == dom::NodeKind::kElement && !tree.node(c).inTemplateContent) {
        children.push_back(c);
      }
    }
    if (children.empty()) continue;
    const bool useMap = children.size() > 16;
    small.clear();
    large.clear();
    std::uint32_t previous = dom::kNoNode;
    std::uint32_t index = 0;
    for (const std::uint32_t c : children) {
      Info& info = m_info[c];
      // Only an element parent is recorded; children of the document get kNoNode, which stops
      // ancestor walks and lets :root recognise them.
      info.parent = node.kind == dom::NodeKind::kElement ? n : dom::kNoNode;
      info.previous = previous;
      // childIndex is 1-based, and every child gets the same siblingCount.
      info.childIndex = ++index;
      info.siblingCount = static_cast<std::uint32_t>(children.size());
      const std::string_view name = tree.localName(c);
      std::uint32_t* count = nullptr;
      if (useMap) {
        count = &large[name];
      } else {
        // Linear search over at most 16 entries; sameType compares tag and namespace, and local
        // name only for unknown tags.
        for (auto& entry : small) {
          if (sameType(entry.first, c)) count = &entry.second;
        }
        if (count == nullptr) count = &small.emplace_back(c, 0).second;
      }
      // typeIndex is the running count of same-type siblings so far; the second loop sets
      // typeCount to the final count. For children p, div, p: typeIndex 1, 1, 2 and typeCount 2,
      // 1, 2.
      info.typeIndex = ++*count;
      previous = c;
    }
    for (const std::uint32_t c : children) {
      if (useMap) {
        m_info[c].typeCount = large[tree.localName(c)];
      } else {
        for (const auto& entry : small) {
          if (sameType(entry.first, c)) m_info[c].typeCount = entry.second;
        }
      }
    }
  }
}

bool MatchContext::matches(const Selector& selector, std::uint32_t element) const {
  // A selector with a pseudo-element never matches an element.
  if (selector.pseudoElement || selector.compounds.empty()) return false;
  return matchFrom(selector, selector.compounds.size() - 1, element, 0) == Result::kMatches;
}

// Matches compounds [0, compound] with `compound` at `element`, walking left through the
// combinators. The result tells a caller walking ancestors or siblings when trying further
// ones cannot succeed, which keeps chains of descendant combinators from backtracking.
MatchContext::Result MatchContext::matchFrom(const Selector& selector, std::size_t compound,
                                             std::uint32_t element, int depth) const {
  const Compound& here = selector.compounds[compound];
  // Failing here says only that this element does not fit; the caller may try another ancestor or
  // sibling.
  if (!matchCompound(here, element, depth)) return Result::kFailsLocally;
  if (compound == 0) return Result::kMatches;
  const Info& info = m_info[element];
  switch (here.combinator) {
    case Combinator::kDescendant:
      // Tries each ancestor in turn. kFailsCompletely from a deeper step means no higher ancestor
      // can help either, so the walk stops.
      for (std::uint32_t a = info.parent; a != dom::kNoNode; a = m_info[a].parent) {
        const Result r = matchFrom(selector, compound - 1, a, depth);
        if (r == Result::kMatches || r == Result::kFailsCompletely) return r;
      }
      return Result::kFailsCompletely;
    case Combinator::kChild: {
      if (info.parent == dom::kNoNode) return Result::kFailsCompletely;
      const Result r = matchFrom(selector, compound - 1, info.parent, depth);
      // The caller's siblings share this parent, so a failure at the parent holds for all of them
      // and is reported as kFailsAllSiblings.
      return r == Result::kFailsLocally || r == Result::kFailsAllSiblings
                 ? Result::kFailsAllSiblings
                 : r;
    }
    case Combinator::kNextSibling:
      if (info.previous == dom::kNoNode) return Result::kFailsAllSiblings;
      return matchFrom(selector, compound - 1, info.previous, depth);
    case Combinator::kLaterSibling:
      // Tries each earlier sibling, nearest first, and stops on anything but a local failure.
      for (std::uint32_t s = info.previous; s != dom::kNoNode; s = m_info[s].previous) {
        const Result r = matchFrom(selector, compound - 1, s, depth);
        if (r != Result::kFailsLocally) return r;
      }
      return Result::kFailsAllSiblings;
    case Combinator::kNone:
      break;
  }
  // A kNone combinator on any compound but the first fails outright.
  return Result::kFailsCompletely;
}

bool MatchContext::matchCompound(const Compound& compound, std::uint32_t element, int depth) const {
  for (const SimpleSelector& simple : compound.simples) {
    if (!matchSimple(simple, element, depth)) return false;
  }
  return true;
}

bool MatchContext::matchAttr(const SimpleSelector& simple, std::uint32_t element) const {
  const auto value = m_tree.attr(element, simple.name);
  return value && attrValueMatches(simple, *value);
}

bool MatchContext::matchSimple(const SimpleSelector& simple, std::uint32_t element,
                               int depth) const {
  const Info& info = m_info[element];
  switch (simple.kind) {
    case SimpleKind::kType:
      if (simple.name.empty()) return true;
      // HTML names are stored in lower case, as the selector's are.
      if (m_tree.node(element).ns == dom::Namespace::kHtml) {
        return m_tree.localName(element) == simple.name;
      }
      // Names outside the HTML namespace are compared ignoring ASCII case.
      return equalsIgnoringAsciiCase(m_tree.localName(element), simple.name);
    case SimpleKind::kId:
      // Id and class comparisons are case-sensitive and use the tables built in the constructor.
      return info.id == simple.name;
    case SimpleKind::kClass:
      for (const std::string_view c : classes(element)) {
        if (c == simple.name) return true;
      }
      return false;
    case SimpleKind::kAttr:
      return matchAttr(simple, element);
    case SimpleKind::kPseudo:
      break;
  }
  const auto isFormElement = [&] {
    using dom::Tag;
    const Tag tag = m_tree.node(element).tag;
    return m_tree.node(element).ns == dom::Namespace::kHtml &&
           (tag == Tag::kButton || tag == Tag::kInput || tag == Tag::kSelect ||
            tag == Tag::kTextarea || tag == Tag::kOptgroup || tag == Tag::kOption ||
            tag == Tag::kFieldset);
  };
  switch (simple.pseudo) {
    case PseudoClass::kNever:
      return false;
    case PseudoClass::kNthChild:
      return nthMatches(simple.a, simple.b, info.childIndex);
    case PseudoClass::kNthLastChild:
      // Counting from the end: with 5 siblings the 4th child has position 2.
      return nthMatches(simple.a, simple.b, info.siblingCount - info.childIndex + 1);
    case PseudoClass::kNthOfType:
      return nthMatches(simple.a, simple.b, info.typeIndex);
    case PseudoClass::kNthLastOfType:
      return nthMatches(simple.a, simple.b, info.typeCount - info.typeIndex + 1);
    case PseudoClass::kOnlyChild:
      return info.siblingCount == 1;
    case PseudoClass::kOnlyOfType:
      return info.typeCount == 1;
    case PseudoClass::kRoot:
      // The root is the element with no element parent whose tree parent is node 0.
      return info.parent == dom::kNoNode && m_tree.node(element).parent == 0;
    case PseudoClass::kEmpty:
      for (std::uint32_t c = m_tree.node(element).firstChild; c != dom::kNoNode;
           c = m_tree.node(c).nextSibling) {
        const dom::Node& child = m_tree.node(c);
        if (child.kind == dom::NodeKind::kElement) return false;
        // Only element children and non-empty text make an element non-empty; other node kinds are
        // ignored.
        if (child.kind == dom::NodeKind::kText && child.dataLength > 0) return false;
      }
      return true;
    case PseudoClass::kLink:
      return (m_tree.isElement(element, dom::Tag::kA) ||
              m_tree.isElement(element, dom::Tag::kArea) ||
              m_tree.isElement(element, dom::Tag::kLink)) &&
             m_tree.hasAttr(element, "href");
    case PseudoClass::kChecked:
      // :checked and :disabled read the attributes, that is, the state written in the markup.
      return (m_tree.isElement(element, dom::Tag::kInput) && m_tree.hasAttr(element, "checked")) ||
             (m_tree.isElement(element, dom::Tag::kOption) && m_tree.hasAttr(element, "selected"));
    case PseudoClass::kDisabled:
      return isFormElement() && m_tree.hasAttr(element, "disabled");
    case PseudoClass::kEnabled:
      return isFormElement() && !m_tree.hasAttr(element, "disabled");
    case PseudoClass::kNot:
      for (const Selector& s : simple.list) {
        if (matchFrom(s, s.compounds.size() - 1, element, depth + 1) == Result::kMatches) {
          return false;
        }
      }
      return true;
    case PseudoClass::kIs:
      for (const Selector& s : simple.list) {
        if (matchFrom(s, s.compounds.size() - 1, element, depth + 1) == Result::kMatches) {
          return true;
        }
      }
      return false;
  }
  return false;
}

}  // namespace quor::css
