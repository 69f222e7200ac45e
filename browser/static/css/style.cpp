/*
 * Computes a style per element of a parsed page from its STYLE elements, stylesheet LINKs,
 * @imports, style attributes and HTML hints, reading only display, visibility, text-transform,
 * white-space, float and position. StyleBuilder tokenizes each sheet, keeps rules that parse and
 * declare one of those properties, and files each selector by the id, class or tag of its
 * rightmost compound. cascade() walks elements by index, needing parents first: it takes candidate
 * rules from those buckets, screens them with an ancestor Bloom filter, matches them through
 * MatchContext and resolves values against the parent's finished style. Media queries and
 * @supports are judged against one fixed screen.
 */
#include "browser/static/css/style.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <unordered_map>

#include "browser/static/css/selector.h"
#include "browser/static/css/tokenizer.h"
#include "browser/static/url.h"
#include "template/text.h"
#include "template/utf16.h"

namespace quor::css {
namespace {

using Clock = std::chrono::steady_clock;
using Tokens = std::span<const Token>;

// At-rules nest (@media inside @supports inside @media) at most this deep.
constexpr int kMaxRuleNesting = 16;

bool isWs(const Token& t) { return t.type == TokenType::kWhitespace; }

Tokens trim(Tokens t) {
  while (!t.empty() && isWs(t.front())) t = t.subspan(1);
  while (!t.empty() && isWs(t.back())) t = t.first(t.size() - 1);
  return t;
}

bool opensBlock(TokenType type) {
  return type == TokenType::kOpenParen || type == TokenType::kOpenSquare ||
         type == TokenType::kOpenCurly || type == TokenType::kFunction;
}

// The index just after the block or function opened at `open` (tokens.size() when unclosed).
std::size_t skipBlock(Tokens tokens, std::size_t open) {
  // Counts openers against closers of any kind. Example: for ( a ( b ) ) with open = 0, depth goes
  // 1, 2, back to 1 at index 4 and to 0 at index 5, so 6 is returned; an unclosed block returns
  // tokens.size().
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    const TokenType type = tokens[i].type;
    if (opensBlock(type)) {
      ++depth;
    } else if (type == TokenType::kCloseParen || type == TokenType::kCloseSquare ||
               type == TokenType::kCloseCurly) {
      if (--depth == 0) return i + 1;
    }
  }
  return tokens.size();
}

// The contents of the block opened at `open` and ending before `end` (its closing token, when
// the block was closed).
Tokens blockContents(Tokens tokens, std::size_t open, std::size_t end) {
  std::size_t last = end;
  // Only a real closing token is cut off; when skipBlock ran off the end of input, the last token
  // belongs to the contents. Example: open = 2 and end = 7 with a ')' at index 6 gives indices 3
  // to 5.
  if (last > open + 1 && last <= tokens.size()) {
    const TokenType closing = tokens[last - 1].type;
    if (closing == TokenType::kCloseCurly || closing == TokenType::kCloseParen ||
        closing == TokenType::kCloseSquare) {
      --last;
    }
  }
  return tokens.subspan(open + 1, last > open + 1 ? last - open - 1 : 0);
}

// Splits at top-level commas.
std::vector<Tokens> splitCommas(Tokens tokens) {
  // Example: a:is(b, c), d gives two parts, because the comma inside :is() is jumped over with its
  // block. Each part is trimmed; empty input gives one empty part, and a trailing comma gives an
  // empty last part, which in a media list is a query that never matches.
  std::vector<Tokens> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= tokens.size();) {
    if (i == tokens.size() || tokens[i].type == TokenType::kComma) {
      parts.push_back(trim(tokens.subspan(start, i - start)));
      start = ++i;
    } else if (opensBlock(tokens[i].type)) {
      i = skipBlock(tokens, i);
    } else {
      ++i;
    }
  }
  return parts;
}

bool identIs(const Token& t, std::string_view lowerName) {
  return t.type == TokenType::kIdent && equalsIgnoringAsciiCase(t.value, lowerName);
}

// --- Media queries ---------------------------------------------------------------------------

// A length or number in CSS pixels, for media features.
std::optional<double> mediaValue(Tokens tokens) {
  tokens = trim(tokens);
  // A ratio such as 16/9 is two numbers around a '/' delimiter and yields their quotient, about
  // 1.778; a zero denominator makes the value invalid instead of dividing by zero.
  if (tokens.size() == 3 && tokens[0].type == TokenType::kNumber && isDelim(tokens[1], '/') &&
      tokens[2].type == TokenType::kNumber && tokens[2].number != 0) {
    return tokens[0].number / tokens[2].number;  // a ratio
  }
  if (tokens.size() != 1) return std::nullopt;
  const Token& t = tokens[0];
  if (t.type == TokenType::kNumber) return t.number;
  if (t.type != TokenType::kDimension) return std::nullopt;
  const std::string unit = asciiLower(t.value);
  // Lengths become CSS pixels at 96 per inch and resolutions become dots per CSS pixel, so they
  // compare directly with screenFeature. Examples: 12pt is 16, 2.54cm is 96, 96dpi is 1, and em or
  // rem assume a 16 px font.
  if (unit == "px" || unit == "dppx" || unit == "x") return t.number;
  if (unit == "em" || unit == "rem") return t.number * 16;
  if (unit == "pt") return t.number * 4 / 3;
  if (unit == "pc") return t.number * 16;
  if (unit == "in") return t.number * 96;
  if (unit == "cm") return t.number * 96 / 2.54;
  if (unit == "mm") return t.number * 96 / 25.4;
  if (unit == "dpi") return t.number / 96;
  if (unit == "dpcm") return t.number * 2.54 / 96;
  return std::nullopt;
}

// The screen's value of a numeric media feature, or nullopt for an unknown one.
std::optional<double> screenFeature(std::string_view name) {
  // Names must already be lower case. Width and height report the fixed screen size, and both
  // aspect ratios are their quotient, which mediaValue's ratio form is compared against.
  if (name == "width" || name == "device-width") return kScreenWidthPx;
  if (name == "height" || name == "device-height") return kScreenHeightPx;
  if (name == "aspect-ratio" || name == "device-aspect-ratio") {
    return static_cast<double>(kScreenWidthPx) / kScreenHeightPx;
  }
  if (name == "resolution" || name == "-webkit-device-pixel-ratio") return 1;
  if (name == "color") return 8;
  if (name == "color-index" || name == "monochrome" || name == "grid") return 0;
  return std::nullopt;
}

// The screen's value of a keyword media feature, or empty for an unknown one.
std::string_view screenKeyword(std::string_view name) {
  // An empty view means the feature is unknown, and callers test for that. The keywords make
  // (hover) true and (prefers-reduced-motion) false, since evalFeature treats none and
  // no-preference as false in the boolean form.
  if (name == "orientation") return "landscape";
  if (name == "hover" || name == "any-hover") return "hover";
  if (name == "pointer" || name == "any-pointer") return "fine";
  if (name == "prefers-color-scheme") return "light";
  if (name == "prefers-reduced-motion" || name == "prefers-contrast" ||
      name == "prefers-reduced-transparency" || name == "prefers-reduced-data") {
    return "no-preference";
  }
  if (name == "scan") return "progressive";
  if (name == "update") return "fast";
  if (name == "display-mode") return "browser";
  if (name == "forced-colors" || name == "inverted-colors") return "none";
  if (name == "overflow-block") return "scroll";
  if (name == "overflow-inline") return "scroll";
  if (name == "scripting") return "enabled";
  return {};
}

bool compare(double left, std::string_view op, double right) {
  // The tolerance lets values that went through unit conversion, such as cm or mm, still compare
  // equal at a boundary despite rounding. Any operator other than the four comparisons, '='
  // included, tests equality within it.
  constexpr double kEpsilon = 1e-9;
  if (op == "<") return left < right - kEpsilon;
  if (op == "<=") return left <= right + kEpsilon;
  if (op == ">") return left > right + kEpsilon;
  if (op == ">=") return left >= right - kEpsilon;
  return std::fabs(left - right) <= kEpsilon;
}

// One "(feature)" or "(feature: value)" or a range "(width >= 600px)"; nullopt when malformed.
std::optional<bool> evalFeature(Tokens inner) {
  // Returns nullopt rather than false for anything that is not a single feature, so
  // evalMediaCondition can retry the same tokens as a nested condition.
  inner = trim(inner);
  if (inner.empty()) return std::nullopt;
  // A nested condition: "((a) and (b))" or "(not (a))".
  if (inner[0].type == TokenType::kOpenParen || identIs(inner[0], "not")) return std::nullopt;
  std::size_t colon = inner.size();
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i].type == TokenType::kColon) {
      colon = i;
      break;
    }
  }
  if (colon < inner.size()) {
    const Tokens nameTokens = trim(inner.first(colon));
    if (nameTokens.size() != 1 || nameTokens[0].type != TokenType::kIdent) return std::nullopt;
    std::string name = asciiLower(nameTokens[0].value);
    const Tokens valueTokens = trim(inner.subspan(colon + 1));
    std::string prefix;
    // min- and max- are stripped to leave the base feature: min-width becomes prefix min- and name
    // width.
    if (name.rfind("min-", 0) == 0 || name.rfind("max-", 0) == 0) {
      prefix = name.substr(0, 4);
      name = name.substr(4);
    } else if (name.rfind("-webkit-min-", 0) == 0 || name.rfind("-webkit-max-", 0) == 0) {
      // A vendor form keeps -webkit- in its name: -webkit-min-device-pixel-ratio gives prefix min-
      // (the 4 characters after the 8 of -webkit-) and name -webkit-device-pixel-ratio, which
      // screenFeature knows.
      prefix = name.substr(8, 4);
      name = "-webkit-" + name.substr(12);
    }
    if (const auto screen = screenFeature(name)) {
      const auto value = mediaValue(valueTokens);
      if (!value) return std::nullopt;
      // min- means the screen's value is at least the given one: (min-width: 600px) is
      // compare(screen width, >=, 600). Keyword features below take no prefix, and an unknown name
      // makes the whole feature malformed.
      if (prefix == "min-") return compare(*screen, ">=", *value);
      if (prefix == "max-") return compare(*screen, "<=", *value);
      return compare(*screen, "=", *value);
    }
    const std::string_view keyword = screenKeyword(name);
    if (keyword.empty() || !prefix.empty()) return std::nullopt;
    if (valueTokens.size() != 1 || valueTokens[0].type != TokenType::kIdent) return std::nullopt;
    return equalsIgnoringAsciiCase(valueTokens[0].value, keyword);
  }
  // The boolean form, such as (color) or (hover): a numeric feature holds when the screen's value
  // is nonzero, so (monochrome) is false, and a keyword one unless it is none or no-preference.
  if (inner.size() == 1 && inner[0].type == TokenType::kIdent) {
    const std::string name = asciiLower(inner[0].value);
    if (const auto screen = screenFeature(name)) return *screen != 0;
    const std::string_view keyword = screenKeyword(name);
    if (keyword.empty()) return std::nullopt;
    return keyword != "none" && keyword != "no-preference";
  }
  // Range syntax: value op name [op value], or name op value.
  std::vector<Tokens> parts;  // alternating operands and operators
  // Splits at comparison delimiters. Example: (400px < width <= 800px) gives operands 400px, width
  // and 800px with operators < and <=; an '=' right after '<' or '>' is folded into it, and a lone
  // '=' stays equality.
  std::vector<std::string> ops;
  std::size_t start = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i].type == TokenType::kDelim &&
        (inner[i].value == "<" || inner[i].value == ">" || inner[i].value == "=")) {
      std::string op = inner[i].value;
      parts.push_back(inner.subspan(start, i - start));
      if (op != "=" && i + 1 < inner.size() && isDelim(inner[i + 1], '=')) {
        op += "=";
        ++i;
      }
      ops.push_back(op);
      start = i + 1;
    }
  }
  parts.push_back(inner.subspan(start));
  if (ops.empty() || ops.size() > 2) return std::nullopt;
  // Find the feature name among the operands.
  std::size_t nameAt = parts.size();
  std::optional<double> screen;
  // The operand that is a single identifier is taken as the feature; if several are, the last
  // wins, and an unknown name leaves screen empty so the feature is malformed.
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Tokens t = trim(parts[p]);
    if (t.size() == 1 && t[0].type == TokenType::kIdent) {
      screen = screenFeature(asciiLower(t[0].value));
      nameAt = p;
    }
  }
  if (!screen || nameAt == parts.size()) return std::nullopt;
  bool result = true;
  // Each operator compares its two neighbours, the feature's side being the screen value and the
  // other parsed by mediaValue; both comparisons of a double range must hold, as 400 < width and
  // width <= 800.
  for (std::size_t o = 0; o < ops.size(); ++o) {
    const std::size_t left = o;
    const std::size_t right = o + 1;
    const auto lv = left == nameAt ? screen : mediaValue(parts[left]);
    const auto rv = right == nameAt ? screen : mediaValue(parts[right]);
    if (!lv || !rv) return std::nullopt;
    result = result && compare(*lv, ops[o], *rv);
  }
  return result;
}

std::optional<bool> evalMediaCondition(Tokens tokens);

// A sequence of "(feature)" joined by and / or, possibly led by not.
std::optional<bool> evalMediaCondition(Tokens tokens) {
  // Grammar: an optional leading not over the rest, then parenthesized groups joined by one kind
  // of joiner. Mixing and with or at one level, as in (a) and (b) or (c), is malformed and yields
  // nullopt.
  tokens = trim(tokens);
  if (tokens.empty()) return std::nullopt;
  if (identIs(tokens[0], "not")) {
    const auto inner = evalMediaCondition(tokens.subspan(1));
    if (!inner) return std::nullopt;
    return !*inner;
  }
  std::optional<bool> result;
  std::string joiner;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (isWs(tokens[i])) {
      ++i;
      continue;
    }
    if (result) {
      if (identIs(tokens[i], "and") || identIs(tokens[i], "or")) {
        const std::string word = asciiLower(tokens[i].value);
        if (!joiner.empty() && joiner != word) return std::nullopt;
        joiner = word;
        ++i;
        continue;
      }
    }
    if (tokens[i].type != TokenType::kOpenParen) return std::nullopt;
    const std::size_t end = skipBlock(tokens, i);
    const Tokens inner = blockContents(tokens, i, end);
    // Each group is first tried as a single feature; when that gives nullopt, as for ((a) or (b)),
    // it is evaluated as a nested condition, and failing both makes the whole condition malformed.
    std::optional<bool> value = evalFeature(inner);
    if (!value) value = evalMediaCondition(inner);
    if (!value) return std::nullopt;
    if (!result) {
      result = value;
    } else if (joiner == "or") {
      result = *result || *value;
    } else {
      result = *result && *value;
    }
    i = end;
  }
  return result;
}

// Evaluates one query of a list: an optional not or only, an optional media type, then and with a
// condition. A malformed query only counts as not matching; it never spoils the rest of the list.
bool evalMediaQuery(Tokens tokens) {
  tokens = trim(tokens);
  if (tokens.empty()) return false;  // an empty query inside a list is "not all"
  bool negate = false;
  std::size_t i = 0;
  if (identIs(tokens[0], "not")) {
    negate = true;
    ++i;
  } else if (identIs(tokens[0], "only")) {
    ++i;
  }
  while (i < tokens.size() && isWs(tokens[i])) ++i;
  // A media type is an identifier other than not; one outside the known list makes the query
  // false, and only all and screen match. Example: not print gives matched false and negate true,
  // so the query holds.
  if (i < tokens.size() && tokens[i].type == TokenType::kIdent && !identIs(tokens[i], "not")) {
    const std::string type = asciiLower(tokens[i].value);
    static constexpr std::string_view kKnown[] = {"all",     "screen",   "print",      "speech",
                                                  "tv",      "handheld", "projection", "aural",
                                                  "braille", "embossed", "tty"};
    if (std::find(std::begin(kKnown), std::end(kKnown), type) == std::end(kKnown)) return false;
    bool matched = type == "all" || type == "screen";
    ++i;
    while (i < tokens.size() && isWs(tokens[i])) ++i;
    if (i < tokens.size()) {
      if (!identIs(tokens[i], "and")) return false;
      const auto condition = evalMediaCondition(tokens.subspan(i + 1));
      if (!condition) return false;
      matched = matched && *condition;
    }
    return matched != negate;
  }
  if (negate || i > 0) {
    // "not (width > 5px)" is a condition of its own in level 4; "only (…)" is malformed.
    if (i > 0 && !negate) return false;
  }
  // A query of conditions alone, such as (min-width: 600px) or not (hover), is evaluated whole,
  // leading not included, and a malformed one counts as false.
  const auto condition = evalMediaCondition(tokens);
  return condition.value_or(false);
}

bool mediaListMatches(Tokens tokens) {
  tokens = trim(tokens);
  if (tokens.empty()) return true;
  for (const Tokens part : splitCommas(tokens)) {
    if (evalMediaQuery(part)) return true;
  }
  return false;
}

// --- Declarations ----------------------------------------------------------------------------

enum class Property : std::uint8_t {
  kDisplay,
  kVisibility,
  kTextTransform,
  kWhiteSpace,
  kFloat,
  kPosition,
};
constexpr std::size_t kPropertyCount = 6;

// Values beyond a property's own keywords.
constexpr std::uint8_t kInherit = 250;
// The CSS-wide codes sit above every keyword code the properties use, so cascade() tells a
// declared keyword from them by testing v < kInherit. kPropertyCount must equal the number of
// Property enumerators, as it sizes the arrays cascade() indexes by property.
constexpr std::uint8_t kInitial = 251;
constexpr std::uint8_t kUnset = 252;
constexpr std::uint8_t kRevert = 253;

// float: 0 none, 1 floated. position: 0 in flow, 1 out of flow (absolute, fixed).
struct Declaration {
  // value is the property's keyword code (a Display, Visibility, TextTransform or WhiteSpace
  // enumerator, or 0 or 1 for float and position) or one of the CSS-wide codes; important comes
  // from a trailing !important.
  Property property;
  std::uint8_t value;
  bool important;
};

std::optional<Property> propertyNamed(std::string_view lowerName) {
  if (lowerName == "display") return Property::kDisplay;
  if (lowerName == "visibility") return Property::kVisibility;
  if (lowerName == "text-transform") return Property::kTextTransform;
  if (lowerName == "white-space") return Property::kWhiteSpace;
  if (lowerName == "float") return Property::kFloat;
  if (lowerName == "position") return Property::kPosition;
  return std::nullopt;
}

std::optional<std::uint8_t> displayValue(Tokens value) {
  std::vector<std::string> words;
  for (const Token& t : value) {
    if (isWs(t)) continue;
    if (t.type != TokenType::kIdent) return std::nullopt;
    words.push_back(asciiLower(t.value));
  }
  auto code = [](Display d) { return static_cast<std::uint8_t>(d); };
  if (words.size() == 1) {
    // Legacy and related keywords fold into the nearest value kept here: header and footer groups
    // into a row group, column groups into a column, the -webkit- flex and box forms into flex,
    // and ruby into inline.
    static const std::pair<std::string_view, Display> kKeywords[] = {
        {"none", Display::kNone},
        {"inline", Display::kInline},
        {"block", Display::kBlock},
        {"inline-block", Display::kInlineBlock},
        {"list-item", Display::kListItem},
        {"table", Display::kTable},
        {"inline-table", Display::kInlineTable},
        {"table-row-group", Display::kTableRowGroup},
        {"table-header-group", Display::kTableRowGroup},
        {"table-footer-group", Display::kTableRowGroup},
        {"table-row", Display::kTableRow},
        {"table-cell", Display::kTableCell},
        {"table-caption", Display::kTableCaption},
        {"table-column", Display::kTableColumn},
        {"table-column-group", Display::kTableColumn},
        {"flex", Display::kFlex},
        {"-webkit-flex", Display::kFlex},
        {"-webkit-box", Display::kFlex},
        {"inline-flex", Display::kInlineFlex},
        {"-webkit-inline-flex", Display::kInlineFlex},
        {"-webkit-inline-box", Display::kInlineFlex},
        {"grid", Display::kGrid},
        {"inline-grid", Display::kInlineGrid},
        {"contents", Display::kContents},
        {"flow-root", Display::kFlowRoot},
        {"ruby", Display::kInline},
        {"ruby-text", Display::kInline},
    };
    for (const auto& [name, display] : kKeywords) {
      if (words[0] == name) return code(display);
    }
    return std::nullopt;
  }
  // Two or three words in any order, each role at most once; a missing outside defaults to block
  // and a missing inside to flow. Examples: inline flex gives kInlineFlex, flow list-item gives
  // kListItem, inline flow-root list-item gives kInlineBlock.
  if (words.size() == 2 || words.size() == 3) {
    // The two-value syntax: outside (block / inline) and inside (flow, flow-root, flex, grid,
    // table), with list-item.
    std::string outside;
    std::string inside;
    bool listItem = false;
    for (const std::string& w : words) {
      if (w == "block" || w == "inline") {
        if (!outside.empty()) return std::nullopt;
        outside = w;
      } else if (w == "flow" || w == "flow-root" || w == "flex" || w == "grid" || w == "table") {
        if (!inside.empty()) return std::nullopt;
        inside = w;
      } else if (w == "list-item") {
        if (listItem) return std::nullopt;
        listItem = true;
      } else {
        return std::nullopt;
      }
    }
    if (outside.empty()) outside = "block";
    if (inside.empty()) inside = "flow";
    // list-item is allowed only with a flow or flow-root inside, so flex list-item is invalid.
    if (listItem) {
      if (inside != "flow" && inside != "flow-root") return std::nullopt;
      return code(outside == "block" ? Display::kListItem : Display::kInlineBlock);
    }
    const bool block = outside == "block";
    if (inside == "flow") return code(block ? Display::kBlock : Display::kInline);
    if (inside == "flow-root") return code(block ? Display::kFlowRoot : Display::kInlineBlock);
    if (inside == "flex") return code(block ? Display::kFlex : Display::kInlineFlex);
    if (inside == "grid") return code(block ? Display::kGrid : Display::kInlineGrid);
    return code(block ? Display::kTable : Display::kInlineTable);
  }
  return std::nullopt;
}

// Takes a lower-cased single keyword for every property but display. float and position are
// reduced to 0 and 1, since cascade() only asks whether a box floats or leaves the flow.
std::optional<std::uint8_t> keywordValue(Property property, std::string_view word) {
  switch (property) {
    case Property::kVisibility:
      if (word == "visible") return static_cast<std::uint8_t>(Visibility::kVisible);
      if (word == "hidden") return static_cast<std::uint8_t>(Visibility::kHidden);
      if (word == "collapse") return static_cast<std::uint8_t>(Visibility::kCollapse);
      return std::nullopt;
    case Property::kTextTransform:
      if (word == "none" || word == "full-width" || word == "full-size-kana") {
        return static_cast<std::uint8_t>(TextTransform::kNone);
      }
      if (word == "uppercase") return static_cast<std::uint8_t>(TextTransform::kUppercase);
      if (word == "lowercase") return static_cast<std::uint8_t>(TextTransform::kLowercase);
      if (word == "capitalize") return static_cast<std::uint8_t>(TextTransform::kCapitalize);
      return std::nullopt;
    case Property::kWhiteSpace:
      if (word == "normal") return static_cast<std::uint8_t>(WhiteSpace::kNormal);
      if (word == "pre") return static_cast<std::uint8_t>(WhiteSpace::kPre);
      if (word == "nowrap") return static_cast<std::uint8_t>(WhiteSpace::kNowrap);
      if (word == "pre-wrap" || word == "-moz-pre-wrap" || word == "-o-pre-wrap") {
        return static_cast<std::uint8_t>(WhiteSpace::kPreWrap);
      }
      if (word == "pre-line") return static_cast<std::uint8_t>(WhiteSpace::kPreLine);
      if (word == "break-spaces") return static_cast<std::uint8_t>(WhiteSpace::kBreakSpaces);
      return std::nullopt;
    case Property::kFloat:
      if (word == "none") return 0;
      if (word == "left" || word == "right" || word == "inline-start" || word == "inline-end") {
        return 1;
      }
      return std::nullopt;
    case Property::kPosition:
      if (word == "static" || word == "relative" || word == "sticky" || word == "-webkit-sticky") {
        return 0;
      }
      if (word == "absolute" || word == "fixed") return 1;
      return std::nullopt;
    case Property::kDisplay:
      break;
  }
  return std::nullopt;
}

// Parses one declaration's value; nullopt when invalid (the declaration is then dropped).
std::optional<std::uint8_t> parseValue(Property property, Tokens value) {
  // CSS-wide keywords are checked first for every property, so display: inherit never reaches
  // displayValue; other properties accept exactly one identifier.
  value = trim(value);
  if (value.empty()) return std::nullopt;
  if (value.size() == 1 && value[0].type == TokenType::kIdent) {
    const std::string word = asciiLower(value[0].value);
    if (word == "inherit") return kInherit;
    if (word == "initial") return kInitial;
    if (word == "unset") return kUnset;
    if (word == "revert" || word == "revert-layer") return kRevert;
    if (property != Property::kDisplay) return keywordValue(property, word);
  }
  if (property == Property::kDisplay) return displayValue(value);
  return std::nullopt;
}

// Parses a declaration list (a rule's block or a style attribute), keeping the declarations of
// the properties read here.
void parseDeclarations(Tokens tokens, std::vector<Declaration>& out) {
  // A declaration with an unknown property, no colon or an invalid value is skipped alone, so a
  // later valid declaration of the same property still counts, and an earlier one stays.
  std::size_t i = 0;
  while (i < tokens.size()) {
    // One declaration: up to the next top-level ";".
    std::size_t end = i;
    while (end < tokens.size() && tokens[end].type != TokenType::kSemicolon) {
      end = opensBlock(tokens[end].type) ? skipBlock(tokens, end) : end + 1;
    }
    Tokens decl = trim(tokens.subspan(i, end - i));
    i = end + 1;
    if (decl.size() < 3 || decl[0].type != TokenType::kIdent) continue;
    const auto property = propertyNamed(asciiLower(decl[0].value));
    if (!property) continue;
    std::size_t colon = 1;
    while (colon < decl.size() && isWs(decl[colon])) ++colon;
    if (colon >= decl.size() || decl[colon].type != TokenType::kColon) continue;
    Tokens value = trim(decl.subspan(colon + 1));
    bool important = false;
    // Whitespace may sit around the '!', so display: block ! important counts. A trailing
    // important identifier without a '!' before it stays in the value and makes it invalid.
    if (!value.empty() && identIs(value.back(), "important")) {
      Tokens head = trim(value.first(value.size() - 1));
      if (!head.empty() && isDelim(head.back(), '!')) {
        important = true;
        value = trim(head.first(head.size() - 1));
      }
    }
    const auto parsed = parseValue(*property, value);
    if (!parsed) continue;
    out.push_back({*property, *parsed, important});
  }
}

// --- @supports -------------------------------------------------------------------------------

std::optional<bool> evalSupports(Tokens tokens, int depth);

// Evaluates the term at tokens[i] and moves i past it. An unknown function or property test gives
// false; nullopt comes only for a term that is neither a function nor a parenthesis, which the
// caller treats as malformed.
std::optional<bool> evalSupportsInParens(Tokens tokens, std::size_t& i, int depth) {
  const Token& t = tokens[i];
  if (t.type == TokenType::kFunction) {
    const std::size_t end = skipBlock(tokens, i);
    const Tokens inner = blockContents(tokens, i, end);
    i = end;
    if (equalsIgnoringAsciiCase(t.value, "selector")) {
      std::vector<Selector> selectors;
      return parseSelectorList(inner, selectors);
    }
    return false;
  }
  if (t.type != TokenType::kOpenParen) return std::nullopt;
  const std::size_t end = skipBlock(tokens, i);
  const Tokens inner = trim(blockContents(tokens, i, end));
  i = end;
  if (inner.empty()) return false;
  // A property test such as (display: grid): a property read here is supported exactly when
  // parseValue accepts the value, so (display: foo) is false; other properties pass unless
  // vendor-prefixed for another engine.
  if (inner[0].type == TokenType::kIdent && !identIs(inner[0], "not")) {
    std::size_t colon = 1;
    while (colon < inner.size() && isWs(inner[colon])) ++colon;
    if (colon < inner.size() && inner[colon].type == TokenType::kColon) {
      const std::string name = asciiLower(inner[0].value);
      if (const auto property = propertyNamed(name)) {
        return parseValue(*property, inner.subspan(colon + 1)).has_value();
      }
      // Other properties: supported unless written for another browser engine.
      return !(name.rfind("-moz-", 0) == 0 || name.rfind("-ms-", 0) == 0 ||
               name.rfind("-o-", 0) == 0);
    }
  }
  const auto nested = evalSupports(inner, depth + 1);
  return nested.value_or(false);
}

// Same grammar as evalMediaCondition. depth grows only through nested parentheses and is capped at
// kMaxRuleNesting, past which the result is nullopt; a malformed nested term counts as false
// rather than failing the outer condition.
std::optional<bool> evalSupports(Tokens tokens, int depth) {
  tokens = trim(tokens);
  if (tokens.empty() || depth > kMaxRuleNesting) return std::nullopt;
  std::size_t i = 0;
  if (identIs(tokens[0], "not")) {
    ++i;
    while (i < tokens.size() && isWs(tokens[i])) ++i;
    if (i >= tokens.size()) return std::nullopt;
    const auto inner = evalSupportsInParens(tokens, i, depth);
    if (!inner) return std::nullopt;
    return !*inner;
  }
  std::optional<bool> result;
  std::string joiner;
  while (i < tokens.size()) {
    if (isWs(tokens[i])) {
      ++i;
      continue;
    }
    if (result && (identIs(tokens[i], "and") || identIs(tokens[i], "or"))) {
      const std::string word = asciiLower(tokens[i].value);
      if (!joiner.empty() && joiner != word) return std::nullopt;
      joiner = word;
      ++i;
      continue;
    }
    const auto value = evalSupportsInParens(tokens, i, depth);
    if (!value) return std::nullopt;
    if (!result) {
      result = value;
    } else if (joiner == "or") {
      result = *result || *value;
    } else {
      result = *result && *value;
    }
  }
  return result;
}

// --- Rules and the cascade -------------------------------------------------------------------

bool floatHint(const dom::Tree& tree, std::uint32_t n);
std::optional<Display> defaultDisplay(const dom::Tree& tree, std::uint32_t n);

// Hashes of an id, class or tag name, told apart by kind.
enum class NameKind : std::uint32_t { kTag = 0x9E3779B9u, kId = 0x85EBCA6Bu, kClass = 0xC2B2AE35u };
// Each kind starts from its own seed, so a class and a tag with the same text hash apart. The
// final shift folds high bits into the low ones that AncestorFilter's first slot uses; the full
// value keys the rule buckets.
std::uint32_t nameHash(NameKind kind, std::string_view name) {
  std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(kind);
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h ^ (h >> 15);
}

// A counting Bloom filter of the ids, classes and tags of the current element's ancestors: a
// rule that needs an ancestor with a name none of them has is passed over without matching.
class AncestorFilter {
 public:
  // Each hash raises two counters, one picked by its low 12 bits and one by bits 16 to 27.
  // Example: 0x00ABC123 uses slots 0x123 and 0x0AB.
  void add(std::uint32_t hash) {
    ++m_counts[hash & kMask];
    ++m_counts[(hash >> 16) & kMask];
  }
  void remove(std::uint32_t hash) {
    --m_counts[hash & kMask];
    --m_counts[(hash >> 16) & kMask];
  }
  // False only when a slot is zero, meaning no open ancestor added that name; true may be a
  // collision, which costs only a full match. Counters, not bits, let remove undo exactly one add
  // when the walk leaves an element.
  bool mayContain(std::uint32_t hash) const {
    return m_counts[hash & kMask] != 0 && m_counts[(hash >> 16) & kMask] != 0;
  }

 private:
  static constexpr std::uint32_t kMask = (1u << 12) - 1;
  std::array<std::uint32_t, kMask + 1> m_counts{};
};

// One selector of a rule's list; the selectors of one rule share its declarations and order and
// differ in specificity and filter data. order starts at 1, so a priority of 0 in cascade() can
// mean no declaration.
struct Rule {
  Selector selector;
  std::uint32_t declBegin = 0;
  std::uint32_t declCount = 0;
  std::uint32_t order = 0;
  // Names some ancestor of a matching element must have (at most four of them).
  std::array<std::uint32_t, 4> ancestorHashes{};
  std::uint32_t ancestorHashCount = 0;
};

// The ids, classes and tags of the compounds that must match ancestors of the element the
// rightmost compound matches: those left of a descendant or child combinator.
void collectAncestorHashes(Rule& rule) {
  // Example: for #main .nav > a, the child combinator of a adds class nav and the descendant
  // combinator of .nav adds id main. Compounds left of a sibling combinator are skipped, as they
  // match siblings, not ancestors; universal types, attributes and pseudo-classes add nothing, and
  // only four names are kept.
  const std::vector<Compound>& compounds = rule.selector.compounds;
  for (std::size_t i = compounds.size() - 1; i > 0; --i) {
    const Combinator combinator = compounds[i].combinator;
    if (combinator != Combinator::kDescendant && combinator != Combinator::kChild) continue;
    for (const SimpleSelector& simple : compounds[i - 1].simples) {
      if (rule.ancestorHashCount == rule.ancestorHashes.size()) return;
      std::optional<std::uint32_t> hash;
      if (simple.kind == SimpleKind::kId) {
        hash = nameHash(NameKind::kId, simple.name);
      } else if (simple.kind == SimpleKind::kClass) {
        hash = nameHash(NameKind::kClass, simple.name);
      } else if (simple.kind == SimpleKind::kType && !simple.name.empty()) {
        hash = nameHash(NameKind::kTag, simple.name);
      }
      if (hash) rule.ancestorHashes[rule.ancestorHashCount++] = *hash;
    }
  }
}

// Rules by the hash of the id, class or tag of their rightmost compound (nameHash): an element
// looks up the hashes of its own names. Two names with one hash only make a rule a candidate
// that then fails to match.
using Buckets = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>;

// Holds the state shared by sheet collection and the cascade: collectSheets must run first,
// filling the rules, declarations and buckets cascade() reads. The deadline starts at construction
// and covers both steps, less the time spent fetching.
class StyleBuilder {
 public:
  StyleBuilder(const dom::Tree& tree, const SheetLoader& loader, const StyleLimits& limits)
      : m_tree(tree),
        m_loader(loader),
        m_limits(limits),
        m_deadline(Clock::now() + limits.maxTime) {}

  void collectSheets(const std::string& baseUrl);
  bool hasStyleAttributes() const;
  std::vector<ComputedStyle> cascade();
  bool foundAny() const { return !m_rules.empty(); }
  std::string note() const;
  bool timedOut() const { return m_timedOut; }

 private:
  void addSheet(std::string_view css, const std::string& sheetUrl, int importDepth);
  void parseRules(Tokens tokens, const std::string& sheetUrl, int importDepth, int nesting,
                  bool topLevel);
  void addRule(Tokens prelude, Tokens block);
  void importSheet(Tokens prelude, const std::string& sheetUrl, int importDepth);
  std::optional<std::string> load(const std::string& address);
  // Whether another sheet may be read (checked before one is fetched).
  bool roomForSheet() {
    if (m_sheetCount < m_limits.maxSheets) return true;
    m_tooManySheets = true;
    return false;
  }
  bool pastDeadline() {
    // Once the deadline has passed the flag stays set, so every later check fails at once and
    // note() reports the time-out.
    if (!m_timedOut && Clock::now() >= m_deadline) m_timedOut = true;
    return m_timedOut;
  }

  const dom::Tree& m_tree;
  const SheetLoader& m_loader;
  const StyleLimits& m_limits;
  Clock::time_point m_deadline;
  std::vector<Rule> m_rules;
  std::vector<Declaration> m_decls;
  Buckets m_buckets;
  std::vector<std::uint32_t> m_universal;
  std::uint32_t m_nextOrder = 1;
  bool m_timedOut = false;
  std::size_t m_tooLargeSheets = 0;
  std::size_t m_sheetCount = 0;
  bool m_tooManySheets = false;
  bool m_tooManyRules = false;
};

// An unset loader reads no external sheets. The deadline moves back by however long the fetch
// took, so only CSS work counts against maxTime.
std::optional<std::string> StyleBuilder::load(const std::string& address) {
  if (!m_loader) return std::nullopt;
  // The limit on time is for the CSS work; fetching has the page's own time-out.
  const Clock::time_point start = Clock::now();
  std::optional<std::string> sheet = m_loader(address);
  m_deadline += Clock::now() - start;
  return sheet;
}

std::string StyleBuilder::note() const {
  std::string out;
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += "; ";
    out += part;
  };
  if (m_tooLargeSheets > 0) {
    // The byte limit is shown in KB by shifting right 10 bits: a limit of 524288 bytes reads 512
    // KB.
    add(std::to_string(m_tooLargeSheets) + " style sheet(s) larger than " +
        std::to_string(m_limits.maxSheetBytes >> 10) + " KB skipped");
  }
  if (m_tooManySheets) {
    add("style sheets past the first " + std::to_string(m_limits.maxSheets) + " left out");
  }
  if (m_tooManyRules) {
    add("rules past the first " + std::to_string(m_limits.maxRules) + " left out");
  }
  if (m_timedOut) {
    add("the CSS took longer than " + std::to_string(m_limits.maxTime.count()) +
        " ms, so every element keeps its default display");
  }
  return out;
}

// Every sheet offered counts toward maxSheets, even one then skipped for its size or for the
// time-out, so such sheets still use up room.
void StyleBuilder::addSheet(std::string_view css, const std::string& sheetUrl, int importDepth) {
  if (!roomForSheet()) return;
  ++m_sheetCount;
  if (css.size() > m_limits.maxSheetBytes) {
    ++m_tooLargeSheets;
    return;
  }
  if (pastDeadline()) return;
  const std::vector<Token> tokens = tokenize(css);
  parseRules(tokens, sheetUrl, importDepth, 0, true);
}

// Reads a URL given as a string, a url token or url() holding a string, then optional layer and
// supports() parts, then a media list. The sheet is fetched only if the media list matches, any
// supports() holds, the depth is under maxImportDepth and there is room for another sheet.
void StyleBuilder::importSheet(Tokens prelude, const std::string& sheetUrl, int importDepth) {
  prelude = trim(prelude);
  if (prelude.empty()) return;
  std::string href;
  std::size_t i = 1;
  if (prelude[0].type == TokenType::kString || prelude[0].type == TokenType::kUrl) {
    href = prelude[0].value;
  } else if (prelude[0].type == TokenType::kFunction &&
             equalsIgnoringAsciiCase(prelude[0].value, "url")) {
    const std::size_t end = skipBlock(prelude, 0);
    const Tokens inner = trim(blockContents(prelude, 0, end));
    if (inner.size() != 1 || inner[0].type != TokenType::kString) return;
    href = inner[0].value;
    i = end;
  } else {
    return;
  }
  Tokens media = prelude.subspan(std::min(i, prelude.size()));
  // A cascade layer or supports() condition before the media list.
  media = trim(media);
  // layer, layer(name) and supports(...) are stepped over in any order and number; a supports()
  // that does not evaluate true drops the import.
  while (!media.empty() &&
         (identIs(media[0], "layer") || (media[0].type == TokenType::kFunction &&
                                         (equalsIgnoringAsciiCase(media[0].value, "layer") ||
                                          equalsIgnoringAsciiCase(media[0].value, "supports"))))) {
    if (media[0].type == TokenType::kFunction &&
        equalsIgnoringAsciiCase(media[0].value, "supports")) {
      const std::size_t end = skipBlock(media, 0);
      if (!evalSupports(blockContents(media, 0, end), 0).value_or(false)) return;
      media = trim(media.subspan(end));
    } else {
      media = trim(media.subspan(media[0].type == TokenType::kFunction ? skipBlock(media, 0) : 1));
    }
  }
  if (!mediaListMatches(media)) return;
  if (importDepth >= m_limits.maxImportDepth || !roomForSheet()) return;
  // The URL resolves against the importing sheet's own address, which is passed on, so a nested
  // import is relative to its parent sheet.
  const std::string address = url::resolve(sheetUrl, href);
  if (const auto css = load(address)) addSheet(*css, address, importDepth + 1);
}

// topLevel is true only for a sheet's own top level, where CDO and CDC tokens are skipped and
// @import may appear.
void StyleBuilder::parseRules(Tokens tokens, const std::string& sheetUrl, int importDepth,
                              int nesting, bool topLevel) {
  // @import counts only before any other rule, @charset and a blockless @layer statement excepted;
  // any qualified rule or other at-rule ends that region.
  bool importsAllowed = topLevel;
  std::size_t i = 0;
  while (i < tokens.size()) {
    const Token& t = tokens[i];
    if (isWs(t) || (topLevel && (t.type == TokenType::kCdo || t.type == TokenType::kCdc))) {
      ++i;
      continue;
    }
    if (t.type == TokenType::kAtKeyword) {
      std::size_t j = i + 1;
      std::size_t blockAt = tokens.size();
      // An at-rule's prelude ends at a semicolon or at its block's opening brace; nested blocks
      // are jumped over, so a brace or semicolon inside them does not end it.
      while (j < tokens.size()) {
        const TokenType type = tokens[j].type;
        if (type == TokenType::kSemicolon) break;
        if (type == TokenType::kOpenCurly) {
          blockAt = j;
          break;
        }
        j = opensBlock(type) ? skipBlock(tokens, j) : j + 1;
      }
      const Tokens prelude = tokens.subspan(i + 1, std::min(j, tokens.size()) - i - 1);
      const std::string name = asciiLower(t.value);
      // next lies past the semicolon, or past the block for an at-rule with one, so unknown
      // at-rules such as @font-face are skipped whole.
      std::size_t next = std::min(j + 1, tokens.size());
      Tokens block;
      if (blockAt < tokens.size()) {
        next = skipBlock(tokens, blockAt);
        block = blockContents(tokens, blockAt, next);
      }
      if (name == "import") {
        if (importsAllowed && blockAt == tokens.size()) importSheet(prelude, sheetUrl, importDepth);
      } else if (name != "charset" && !(name == "layer" && blockAt == tokens.size())) {
        importsAllowed = false;
      }
      // Only @media, @supports and @layer blocks are read, and only below kMaxRuleNesting; their
      // contents are parsed with topLevel false, so an @import inside them is ignored.
      if (blockAt < tokens.size() && nesting < kMaxRuleNesting) {
        bool descend = false;
        if (name == "media") {
          descend = mediaListMatches(prelude);
        } else if (name == "supports") {
          descend = evalSupports(prelude, 0).value_or(false);
        } else if (name == "layer") {
          descend = true;  // layers are read as unlayered rules
        }
        if (descend) parseRules(block, sheetUrl, importDepth, nesting + 1, false);
      }
      i = next;
      continue;
    }
    importsAllowed = false;
    // A qualified rule: its prelude runs to the next "{"; one without a block is dropped.
    std::size_t j = i;
    while (j < tokens.size() && tokens[j].type != TokenType::kOpenCurly) {
      j = opensBlock(tokens[j].type) ? skipBlock(tokens, j) : j + 1;
    }
    if (j >= tokens.size()) return;
    const std::size_t end = skipBlock(tokens, j);
    addRule(tokens.subspan(i, j - i), blockContents(tokens, j, end));
    i = end;
    // The time limit is checked after each qualified rule, so a huge sheet stops partway, keeping
    // the rules read so far.
    if (pastDeadline()) return;
  }
}

// Declarations are parsed before the selector, so a rule setting none of the read properties costs
// no selector parsing. If the selector list is invalid, the declarations just added are removed
// again, so m_decls holds only those of kept rules.
void StyleBuilder::addRule(Tokens prelude, Tokens block) {
  const std::size_t declBegin = m_decls.size();
  parseDeclarations(block, m_decls);
  if (m_decls.size() == declBegin) return;  // sets nothing read here
  std::vector<Selector> selectors;
  if (!parseSelectorList(prelude, selectors)) {
    m_decls.resize(declBegin);
    return;
  }
  const std::uint32_t order = m_nextOrder++;
  for (Selector& selector : selectors) {
    if (selector.pseudoElement) continue;
    // Reaching maxRules stops at this selector: selectors of this rule already added stay, and the
    // rest of its list and every later rule are refused.
    if (m_rules.size() >= m_limits.maxRules) {
      m_tooManyRules = true;
      return;
    }
    const auto index = static_cast<std::uint32_t>(m_rules.size());
    // The bucket: the rightmost compound's id, else a class, else its tag.
    const Compound& last = selector.compounds.back();
    // The bucket takes the first id of the rightmost compound, else its first class, else its last
    // named type. One name is enough, because a matching element must carry every name of the
    // compound.
    const SimpleSelector* id = nullptr;
    const SimpleSelector* cls = nullptr;
    const SimpleSelector* tag = nullptr;
    for (const SimpleSelector& s : last.simples) {
      if (s.kind == SimpleKind::kId && id == nullptr) id = &s;
      if (s.kind == SimpleKind::kClass && cls == nullptr) cls = &s;
      if (s.kind == SimpleKind::kType && !s.name.empty()) tag = &s;
    }
    if (id != nullptr) {
      m_buckets[nameHash(NameKind::kId, id->name)].push_back(index);
    } else if (cls != nullptr) {
      m_buckets[nameHash(NameKind::kClass, cls->name)].push_back(index);
    } else if (tag != nullptr) {
      m_buckets[nameHash(NameKind::kTag, tag->name)].push_back(index);
    } else {
      // Rules whose rightmost compound has no id, class or named type, such as *, [href] or :root,
      // are tried against every element.
      m_universal.push_back(index);
    }
    Rule& rule = m_rules.emplace_back();
    rule.selector = std::move(selector);
    rule.declBegin = static_cast<std::uint32_t>(declBegin);
    rule.declCount = static_cast<std::uint32_t>(m_decls.size() - declBegin);
    rule.order = order;
    collectAncestorHashes(rule);
  }
}

bool typeIsCss(std::string_view type) {
  return type.empty() || equalsIgnoringAsciiCase(type, "text/css");
}

// Splits rel on ASCII whitespace. Example: Stylesheet icon is true, while alternate stylesheet is
// false in either word order, so alternate sheets are never applied.
bool relHasStylesheet(std::string_view rel) {
  bool sheet = false;
  std::size_t i = 0;
  while (i < rel.size()) {
    while (i < rel.size() && (rel[i] == ' ' || rel[i] == '\t' || rel[i] == '\n' || rel[i] == '\r' ||
                              rel[i] == '\f')) {
      ++i;
    }
    std::size_t j = i;
    while (j < rel.size() && !(rel[j] == ' ' || rel[j] == '\t' || rel[j] == '\n' ||
                               rel[j] == '\r' || rel[j] == '\f')) {
      ++j;
    }
    const std::string_view word = rel.substr(i, j - i);
    if (equalsIgnoringAsciiCase(word, "stylesheet")) sheet = true;
    if (equalsIgnoringAsciiCase(word, "alternate")) return false;
    i = j;
  }
  return sheet;
}

// Visits elements in index order, which sets sheet order and so rule order in the cascade;
// template contents are ignored. Inline sheets resolve @import against the page's base URL, linked
// ones against their own address.
void StyleBuilder::collectSheets(const std::string& baseUrl) {
  for (std::uint32_t n = 0; n < m_tree.size(); ++n) {
    const dom::Node& node = m_tree.node(n);
    if (node.kind != dom::NodeKind::kElement || node.inTemplateContent) continue;
    if (m_tree.isElement(n, dom::Tag::kStyle)) {
      if (!typeIsCss(m_tree.attrOrEmpty(n, "type")) ||
          !mediaMatches(m_tree.attrOrEmpty(n, "media"))) {
        continue;
      }
      std::string css;
      for (std::uint32_t c = node.firstChild; c != dom::kNoNode; c = m_tree.node(c).nextSibling) {
        if (m_tree.node(c).kind == dom::NodeKind::kText) css.append(m_tree.data(m_tree.node(c)));
      }
      addSheet(css, baseUrl, 0);
      if (pastDeadline()) return;
    } else if (m_tree.isElement(n, dom::Tag::kLink)) {
      const auto href = m_tree.attr(n, "href");
      // A LINK is read only with a nonempty href, a rel that includes stylesheet and not
      // alternate, no disabled attribute, a CSS type and a matching media list; the sheet limit is
      // checked before fetching.
      if (!href || href->empty() || !relHasStylesheet(m_tree.attrOrEmpty(n, "rel")) ||
          m_tree.hasAttr(n, "disabled") || !typeIsCss(m_tree.attrOrEmpty(n, "type")) ||
          !mediaMatches(m_tree.attrOrEmpty(n, "media"))) {
        continue;
      }
      if (!roomForSheet()) continue;
      const std::string address = url::resolve(baseUrl, *href);
      if (const auto css = load(address)) addSheet(*css, address, 0);
      if (pastDeadline()) return;
    }
  }
}

// Tells whether a cascade is worth running when no rule was kept: a style attribute or an align
// hint from floatHint can still change a style.
bool StyleBuilder::hasStyleAttributes() const {
  for (std::uint32_t n = 0; n < m_tree.size(); ++n) {
    const dom::Node& node = m_tree.node(n);
    if (node.kind != dom::NodeKind::kElement || node.attrCount == 0) continue;
    if (m_tree.hasAttr(n, "style") || floatHint(m_tree, n)) return true;
  }
  return false;
}

// The white-space an element has by the browsers' default style sheet, if any.
std::optional<WhiteSpace> defaultWhiteSpace(const dom::Tree& tree, std::uint32_t n) {
  using dom::Tag;
  const dom::Node& node = tree.node(n);
  if (node.ns != dom::Namespace::kHtml) return std::nullopt;
  switch (node.tag) {
    case Tag::kPre:
    case Tag::kListing:
    case Tag::kXmp:
    case Tag::kPlaintext:
      return WhiteSpace::kPre;
    case Tag::kTextarea:
      return WhiteSpace::kPreWrap;
    case Tag::kTd:
    case Tag::kTh:
      if (tree.hasAttr(n, "nowrap")) return WhiteSpace::kNowrap;
      return std::nullopt;
    default:
      if (tree.localName(n) == "nobr") return WhiteSpace::kNowrap;
      return std::nullopt;
  }
}

// The float an element has from HTML's presentational hints: align="left|right" on images and
// tables.
bool floatHint(const dom::Tree& tree, std::uint32_t n) {
  if (!tree.isElement(n, dom::Tag::kImg) && !tree.isElement(n, dom::Tag::kTable)) return false;
  const std::string_view align = tree.attrOrEmpty(n, "align");
  return equalsIgnoringAsciiCase(align, "left") || equalsIgnoringAsciiCase(align, "right");
}

// The display an element has by the browsers' default style sheet, as far as `inherit` needs
// it; nullopt for the elements whose layout is their own (images, form controls, BR).
std::optional<Display> defaultDisplay(const dom::Tree& tree, std::uint32_t n) {
  using dom::Tag;
  const dom::Node& node = tree.node(n);
  // Elements outside the HTML namespace are inline, and the hidden attribute beats every tag.
  if (node.ns != dom::Namespace::kHtml) return Display::kInline;
  if (tree.hasAttr(n, "hidden")) return Display::kNone;
  const Tag tag = node.tag;
  // Relies on dom::Tag listing the elements shown as none contiguously from kHead to kTrack and
  // the block ones from kHtml to kP; reordering that enum changes these results. LI is tested
  // before the block range.
  if (tag >= Tag::kHead && tag <= Tag::kTrack) return Display::kNone;
  if (tag == Tag::kLi) return Display::kListItem;
  if (tag >= Tag::kHtml && tag <= Tag::kP) return Display::kBlock;
  switch (tag) {
    case Tag::kTable:
      return Display::kTable;
    case Tag::kCaption:
      return Display::kTableCaption;
    case Tag::kThead:
    case Tag::kTbody:
    case Tag::kTfoot:
      return Display::kTableRowGroup;
    case Tag::kTr:
      return Display::kTableRow;
    case Tag::kTd:
    case Tag::kTh:
      return Display::kTableCell;
    case Tag::kOther:
    case Tag::kA:
      return Display::kInline;
    default:
      return std::nullopt;
  }
}

bool isFlexOrGrid(Display d) {
  return d == Display::kFlex || d == Display::kInlineFlex || d == Display::kGrid ||
         d == Display::kInlineGrid;
}

// Fills one ComputedStyle per node; non-elements and template contents keep the default. Returns
// an empty vector when the deadline passes midway, so StyleMap then holds no styles at all.
std::vector<ComputedStyle> StyleBuilder::cascade() {
  std::vector<ComputedStyle> styles(m_tree.size());
  const MatchContext context(m_tree);
  std::vector<std::uint32_t> candidates;
  std::vector<Declaration> inlineDecls;
  // Per property: the winning declaration's value and its priority (0: none).
  std::array<std::uint64_t, kPropertyCount> priority{};
  std::array<std::uint8_t, kPropertyCount> value{};
  // Priority, high to low: bit 62 important, bit 61 inline style, bits 32 and up specificity, low
  // 32 bits rule order. So an important rule beats an inline declaration and an important inline
  // one beats both. Equal priorities come from one rule or the style attribute, and >= lets the
  // later declaration win.
  auto consider = [&](const Declaration& d, std::uint64_t base) {
    const std::uint64_t p = base | (d.important ? std::uint64_t{1} << 62 : 0);
    const auto slot = static_cast<std::size_t>(d.property);
    if (p >= priority[slot]) {
      priority[slot] = p;
      value[slot] = d.value;
    }
  };
  std::string lowerTag;
  // The open ancestors of the element at hand, with the names each put in the filter.
  AncestorFilter filter;
  // open is the stack of the current element's ancestors and openHashBegin marks where each one's
  // names start in openHashes, so leaving an element removes exactly the hashes it added to the
  // filter.
  std::vector<std::uint32_t> open;
  std::vector<std::uint32_t> openHashBegin;
  std::vector<std::uint32_t> openHashes;
  std::uint32_t visited = 0;
  for (std::uint32_t n = 0; n < m_tree.size(); ++n) {
    const dom::Node& node = m_tree.node(n);
    if (node.kind != dom::NodeKind::kElement || node.inTemplateContent) continue;
    // The clock is read only every 1024 elements.
    if ((++visited & 1023) == 0 && pastDeadline()) return {};
    // Pops every open element that is not this element's parent, that is, each subtree the walk
    // has left; this needs elements in document order.
    while (!open.empty() && open.back() != node.parent) {
      for (std::size_t h = openHashBegin.back(); h < openHashes.size(); ++h) {
        filter.remove(openHashes[h]);
      }
      openHashes.resize(openHashBegin.back());
      openHashBegin.pop_back();
      open.pop_back();
    }
    priority.fill(0);
    candidates.clear();
    // The element's names: its rule buckets now, and the filter's entries for its descendants.
    std::string_view tag = m_tree.localName(n);
    if (node.ns != dom::Namespace::kHtml) {
      lowerTag = asciiLower(tag);
      tag = lowerTag;
    }
    // frame is where this element's own hashes begin: they serve the bucket lookup now and enter
    // the filter only after the element is styled, since an element is not its own ancestor. Names
    // outside HTML are lower-cased above to hash like the lower-case type names selectors store.
    const auto frame = static_cast<std::uint32_t>(openHashes.size());
    openHashes.push_back(nameHash(NameKind::kTag, tag));
    if (const std::string_view id = context.id(n); !id.empty()) {
      openHashes.push_back(nameHash(NameKind::kId, id));
    }
    for (const std::string_view cls : context.classes(n)) {
      openHashes.push_back(nameHash(NameKind::kClass, cls));
    }
    // A class written twice queues its rules twice, which changes nothing, since a repeated
    // declaration with equal priority keeps its value; a hash shared by two names only adds
    // candidates that fail to match. Candidate order does not matter, as priority decides.
    if (!m_buckets.empty()) {
      for (std::size_t h = frame; h < openHashes.size(); ++h) {
        if (auto it = m_buckets.find(openHashes[h]); it != m_buckets.end()) {
          candidates.insert(candidates.end(), it->second.begin(), it->second.end());
        }
      }
    }
    candidates.insert(candidates.end(), m_universal.begin(), m_universal.end());
    for (const std::uint32_t r : candidates) {
      const Rule& rule = m_rules[r];
      bool possible = true;
      // A rule is skipped without matching when the filter shows some required ancestor name
      // absent from every open ancestor.
      for (std::uint32_t h = 0; h < rule.ancestorHashCount && possible; ++h) {
        possible = filter.mayContain(rule.ancestorHashes[h]);
      }
      if (!possible || !context.matches(rule.selector, n)) continue;
      const std::uint64_t base =
          (std::uint64_t{rule.selector.specificity} << 32) | std::uint64_t{rule.order};
      for (std::uint32_t d = 0; d < rule.declCount; ++d)
        consider(m_decls[rule.declBegin + d], base);
    }
    // The style attribute is parsed per element rather than stored with the rules, and its
    // declarations outrank every normal rule declaration through bit 61.
    if (context.hasStyleAttribute(n)) {
      if (const auto style = m_tree.attr(n, "style")) {
        inlineDecls.clear();
        parseDeclarations(tokenize(*style), inlineDecls);
        for (const Declaration& d : inlineDecls) consider(d, std::uint64_t{1} << 61);
      }
    }

    const std::uint32_t parentNode = node.parent;
    const bool hasParent =
        parentNode != dom::kNoNode && m_tree.node(parentNode).kind == dom::NodeKind::kElement;
    const ComputedStyle parent = hasParent ? styles[parentNode] : ComputedStyle();
    ComputedStyle& style = styles[n];
    auto has = [&](Property p) { return priority[static_cast<std::size_t>(p)] != 0; };
    auto get = [&](Property p) { return value[static_cast<std::size_t>(p)]; };

    // display (not inherited)
    if (has(Property::kDisplay)) {
      const std::uint8_t v = get(Property::kDisplay);
      // inherit takes the parent's computed display; when that is still the default, the parent's
      // default display by tag is used, so a DIV's child with display: inherit becomes block.
      // initial and unset give inline, and revert restores the default.
      if (v == kInherit) {
        style.display = parent.display;
        if (style.display == Display::kDefault && hasParent) {
          style.display = defaultDisplay(m_tree, parentNode).value_or(Display::kDefault);
        }
      } else if (v == kInitial || v == kUnset) {
        style.display = Display::kInline;
      } else if (v == kRevert) {
        style.display = Display::kDefault;
      } else {
        style.display = static_cast<Display>(v);
      }
    }
    // visibility and text-transform (inherited, no default of the browser's own): the parent's
    // value unless a value or `initial` is declared.
    auto inherited = [&]<typename T>(Property p, T parentValue, T initial) {
      // Without a declaration the parent's value is inherited. initial gives the fixed initial
      // value; inherit, unset and revert keep the parent's value, as codes at or above kInherit
      // are not keywords.
      if (!has(p)) return parentValue;
      const std::uint8_t v = get(p);
      if (v == kInitial) return initial;
      return v < kInherit ? static_cast<T>(v) : parentValue;
    };
    style.visibility = inherited(Property::kVisibility, parent.visibility, Visibility::kVisible);
    style.textTransform =
        inherited(Property::kTextTransform, parent.textTransform, TextTransform::kNone);
    // white-space (inherited, with defaults for PRE and its kin)
    const auto uaWhiteSpace = defaultWhiteSpace(m_tree, n);
    // The element's own default from its tag beats inheritance, so a PRE inside a nowrap parent is
    // still pre. inherit and unset then take the parent's value even over that default, while
    // revert leaves it in place.
    style.whiteSpace = uaWhiteSpace.value_or(parent.whiteSpace);
    if (has(Property::kWhiteSpace)) {
      const std::uint8_t v = get(Property::kWhiteSpace);
      if (v == kInitial) {
        style.whiteSpace = WhiteSpace::kNormal;
      } else if (v == kInherit || v == kUnset) {
        style.whiteSpace = parent.whiteSpace;
      } else if (v < kInherit) {
        style.whiteSpace = static_cast<WhiteSpace>(v);
      }
    }
    // float and position make a box block-level, as does being an item of a flex or grid box.
    bool floated = floatHint(m_tree, n);
    if (has(Property::kFloat)) {
      const std::uint8_t v = get(Property::kFloat);
      // A declared float overrides the align hint: left or right floats, revert keeps the hint,
      // and none or any other CSS-wide value clears it. Only absolute and fixed positions take a
      // box out of flow.
      floated = v == 1 || (v == kRevert && floated);
    }
    bool outOfFlow = false;
    if (has(Property::kPosition)) outOfFlow = get(Property::kPosition) == 1;
    style.outOfFlow = floated || outOfFlow;
    // A child of a flex or grid container is made block-level even when in flow.
    style.blockified = style.outOfFlow || (hasParent && isFlexOrGrid(parent.display));

    // The element is an ancestor of what follows until the walk leaves it.
    open.push_back(n);
    openHashBegin.push_back(frame);
    for (std::size_t h = frame; h < openHashes.size(); ++h) filter.add(openHashes[h]);
  }
  return styles;
}

// --- Text transforms -------------------------------------------------------------------------

char32_t upperOf(char32_t c) {
  // Maps one code point to upper case for a few ranges and leaves every other code point as it is.
  // Example: 'a' gives 'A', 0xE9 gives 0xC9, and 0xF7 stays.
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0xB5) return c;
  if (c == 0xB5) return 0x39C;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // In this range case pairs alternate with the upper form even, as 0x101 gives 0x100, except in
    // the two subranges tested here, where the upper form is odd: 0x13A gives 0x139.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
      return (c % 2 == 0) ? c - 1 : c;
    }
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    if (c == 0x138 || c == 0x149) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

char32_t lowerOf(char32_t c) {
  // The inverse of upperOf over the same ranges. Example: 'A' gives 'a', 0x178 gives 0xFF, 0x130
  // gives 'i', and 0x401 gives 0x451 through the shift by 0x50.
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
      return (c % 2 == 1) ? c + 1 : c;
    }
    if (c == 0x130) return 'i';
    if (c == 0x138 || c == 0x149 || c == 0x17F || c == 0x131) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// Letters and digits continue a word for capitalize; so do apostrophes and the underscore,
// as browsers treat them (a hyphen starts a new word).
bool continuesWord(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '_' || c == '\'' || c == 0x2019) return true;
  // Code points from 0xC0 up count as word characters, except 0xD7, 0xF7, the range 0x2000 to
  // 0x206F and 0x3000, which break words.
  return c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x206F) && c != 0x3000;
}

}  // namespace

bool mediaMatches(std::string_view mediaQueryList) {
  const std::vector<Token> tokens = tokenize(mediaQueryList);
  return mediaListMatches(tokens);
}

// Copies the original bytes when a character does not change, so untouched text keeps its exact
// encoding. wordStart is read and written only for capitalize and carries word state across calls,
// so a word split over several pieces is capitalized once.
std::string transformText(std::string_view text, TextTransform transform, bool& wordStart) {
  if (transform == TextTransform::kNone) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const char32_t c = decodeUtf8At(text, i, length);
    char32_t mapped = c;
    if (transform == TextTransform::kUppercase) {
      // 0xDF becomes the two letters SS, so uppercase output can be longer than the input.
      if (c == 0xDF) {
        out += "SS";
        i += length;
        continue;
      }
      mapped = upperOf(c);
    } else if (transform == TextTransform::kLowercase) {
      mapped = lowerOf(c);
    } else {
      // Example: o'neil-smith becomes O'neil-Smith, since the apostrophe continues the word and
      // the hyphen starts a new one.
      const bool word = continuesWord(c);
      if (word && wordStart) mapped = upperOf(c);
      wordStart = !word;
    }
    if (mapped == c) {
      out.append(text.substr(i, length));
    } else {
      appendUtf8(out, mapped);
    }
    i += length;
  }
  return out;
}

// Runs the steps in the required order: collect sheets, then cascade only when some rule was kept
// or an element has a style attribute or align hint, and only if collecting did not time out.
// Without a cascade m_styles stays empty; the note reports any limit hit either way.
StyleMap StyleMap::compute(const dom::Tree& tree, const std::string& baseUrl,
                           const SheetLoader& loader, const StyleLimits& limits) {
  StyleMap map;
  StyleBuilder builder(tree, loader, limits);
  builder.collectSheets(baseUrl);
  const bool anyCss = builder.foundAny() || builder.hasStyleAttributes();
  if (anyCss && !builder.timedOut()) map.m_styles = builder.cascade();
  map.m_limitNote = builder.note();
  return map;
}

}  // namespace quor::css
