// The CSS tokenizer, media queries, selector parsing and text transforms, each on its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/static/css/selector.h"
#include "browser/static/css/style.h"
#include "browser/static/css/tokenizer.h"

namespace quor::css {
namespace {

// Renders tokens as one space-separated string: names with their value, numbers truncated to
// integers, dimensions as number plus unit, and bare markers for percentages, whitespace and bad
// tokens.
std::string describe(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    switch (t.type) {
      case TokenType::kIdent:
        out += "ident(" + t.value + ")";
        break;
      case TokenType::kFunction:
        out += "fn(" + t.value + ")";
        break;
      case TokenType::kAtKeyword:
        out += "at(" + t.value + ")";
        break;
      case TokenType::kHash:
        out += std::string(t.hashIsId ? "id" : "hash") + "(" + t.value + ")";
        break;
      case TokenType::kString:
        out += "str(" + t.value + ")";
        break;
      case TokenType::kBadString:
        out += "badstr";
        break;
      case TokenType::kUrl:
        out += "url(" + t.value + ")";
        break;
      case TokenType::kBadUrl:
        out += "badurl";
        break;
      case TokenType::kDelim:
        out += "'" + t.value + "'";
        break;
      case TokenType::kNumber:
        // The cast truncates toward zero, so a number token of 1.5 prints as num(1).
        out += "num(" + std::to_string(static_cast<long long>(t.number)) + ")";
        break;
      case TokenType::kPercentage:
        out += "pct";
        break;
      case TokenType::kDimension:
        out += "dim(" + std::to_string(static_cast<long long>(t.number)) + t.value + ")";
        break;
      case TokenType::kWhitespace:
        out += "ws";
        break;
      case TokenType::kCdo:
        out += "<!--";
        break;
      case TokenType::kCdc:
        out += "-->";
        break;
      case TokenType::kColon:
        out += ":";
        break;
      case TokenType::kSemicolon:
        out += ";";
        break;
      case TokenType::kComma:
        out += ",";
        break;
      case TokenType::kOpenSquare:
        out += "[";
        break;
      case TokenType::kCloseSquare:
        out += "]";
        break;
      case TokenType::kOpenParen:
        out += "(";
        break;
      case TokenType::kCloseParen:
        out += ")";
        break;
      case TokenType::kOpenCurly:
        out += "{";
        break;
      case TokenType::kCloseCurly:
        out += "}";
        break;
    }
  }
  return out;
}

struct TokenCase {
  const char* name;
  const char* css;
  const char* expected;
};

class TokenizerTest : public ::testing::TestWithParam<TokenCase> {};

// Tokenizes each case's CSS, renders it with describe, and compares the result as a whole string.
TEST_P(TokenizerTest, GivesTheStandardsTokens) {
  EXPECT_EQ(describe(tokenize(GetParam().css)), GetParam().expected) << GetParam().css;
}

// In "numbers", "+1" is one signed number, and "-n" is an identifier. An unquoted url() becomes
// one url token, while a quoted one becomes fn(url), a string and ')'. "#1x" is a hash but not an
// id, since "1x" cannot start an identifier.
const TokenCase kTokenCases[] = {
    {"rule", "p.a{display:none}", "ident(p) '.' ident(a) { ident(display) : ident(none) }"},
    {"comment_dropped", "a/* x { */b", "ident(a) ident(b)"},
    {"unclosed_comment", "a/* x", "ident(a)"},
    {"hex_escape", "\\31 a", "ident(1a)"},
    {"escaped_colon_in_class", ".sm\\:hidden", "'.' ident(sm:hidden)"},
    {"hash_id_or_not", "#main #1x", "id(main) ws hash(1x)"},
    {"strings_and_bad_string", "'a\\'b' \"c\nd", "str(a'b) ws badstr ws ident(d)"},
    {"url", "url( x.css ) url('y.css')", "url(x.css) ws fn(url) str(y.css) )"},
    {"bad_url", "url(a b) c", "badurl ws ident(c)"},
    {"numbers", "2n+1 -n+3 10px 5%", "dim(2n) num(1) ws ident(-n) num(3) ws dim(10px) ws pct"},
    {"cdo_cdc", "<!-- a -->", "<!-- ws ident(a) ws -->"},
    {"at_keyword", "@media screen", "at(media) ws ident(screen)"},
};
INSTANTIATE_TEST_SUITE_P(Css, TokenizerTest, ::testing::ValuesIn(kTokenCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The NUL becomes the three-byte UTF-8 replacement character, and "b" after it is still part of
// the same identifier token.
TEST(TokenizerTest, NulInInputIsReplacedNotTruncated) {
  const std::vector<Token> tokens = tokenize(std::string("a\0b", 3));
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].value,
            "a\xEF\xBF\xBD"
            "b");
}

struct MediaCase {
  const char* media;
  bool matches;
};

class MediaTest : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaTest, EvaluatesForA1024PixelScreen) {
  EXPECT_EQ(mediaMatches(GetParam().media), GetParam().matches) << GetParam().media;
}

const MediaCase kMediaCases[] = {
    {"", true},
    {"all", true},
    {"screen", true},
    {"print", false},
    {"screen,projection", true},
    {"print, screen", true},
    {"only screen and (min-width: 768px)", true},
    {"only screen and (max-width: 767px)", false},
    {"(min-width: 64em)", true},
    {"(min-width: 64.1em)", false},
    {"screen and (min-width: 800px) and (max-width: 1199px)", true},
    {"not print", true},
    {"not screen", false},
    {"not screen and (max-width: 600px)", true},
    {"(orientation: landscape)", true},
    {"(orientation: portrait)", false},
    {"(width >= 1024px)", true},
    {"(600px < width < 1000px)", false},
    {"(min-resolution: 2dppx)", false},
    {"(-webkit-min-device-pixel-ratio: 1)", true},
    {"(prefers-color-scheme: dark)", false},
    {"(hover: hover)", true},
    {"(unknown-feature: 3)", false},
    {"screen and", false},
    {"tv", false},
    {"(min-width: 100px) or (max-width: 10px)", true},
    {"((min-width: 100px) and (max-width: 10px))", false},
};
INSTANTIATE_TEST_SUITE_P(Css, MediaTest, ::testing::ValuesIn(kMediaCases));

struct SelectorSyntaxCase {
  const char* selector;
  bool valid;
  // For example, "#a.b.c span" has 1 id, 2 classes and 1 type, which packs to 0x010201.
  std::uint32_t specificity;  // a << 16 | b << 8 | c, for a valid one
};

class SelectorSyntaxTest : public ::testing::TestWithParam<SelectorSyntaxCase> {};

// Checks only whether the list parses and the specificity of its first selector.
TEST_P(SelectorSyntaxTest, ParsesOrRejects) {
  const SelectorSyntaxCase& c = GetParam();
  std::vector<Selector> out;
  const bool valid = parseSelectorList(tokenize(c.selector), out);
  EXPECT_EQ(valid, c.valid) << c.selector;
  if (valid && c.valid) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().specificity, c.specificity) << c.selector;
  }
}

// As the rows show, :not and :is take their most specific argument, so :not(#x, .y) counts as one
// id. :where counts nothing.
const SelectorSyntaxCase kSelectorSyntaxCases[] = {
    {"div", true, 0x000001},
    {"*", true, 0},
    {"#a.b.c span", true, 0x010201},
    {"ul > li + li ~ li", true, 0x000004},
    {"a[href^='http' i]", true, 0x000101},
    {":not(#x, .y)", true, 0x010000},
    {":is(.a, div)", true, 0x000100},
    {":where(#x .y)", true, 0},
    {"li:nth-child(2n+1)", true, 0x000101},
    {"li:nth-last-of-type(-n + 3)", true, 0x000101},
    {"a:hover", true, 0x000101},
    {"p::before", true, 0x000001},
    {"p [", false, 0},
    {":not(", false, 0},
    {"div,", false, 0},
    {"a:unknown-thing", false, 0},
    {"p::-moz-selection", false, 0},
    {"a >", false, 0},
    {"li:nth-child(foo)", false, 0},
    {"ns|div", false, 0},
    {"#1x", false, 0},
};
INSTANTIATE_TEST_SUITE_P(Css, SelectorSyntaxTest, ::testing::ValuesIn(kSelectorSyntaxCases));

// nthMatches(a, b, p) is true when p = a*n + b for some n >= 0. For example, a=3, b=-1 gives 2, 5
// and 8 within 1..10, and a=-1, b=3 gives 3, 2 and 1.
TEST(NthTest, MatchesThePositionsOfAnPlusB) {
  const struct {
    int a, b;
    std::vector<std::uint32_t> positions;  // of 1..10
  } cases[] = {
      {2, 1, {1, 3, 5, 7, 9}}, {2, 0, {2, 4, 6, 8, 10}}, {0, 3, {3}},
      {-1, 3, {1, 2, 3}},      {3, -1, {2, 5, 8}},       {1, 8, {8, 9, 10}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> got;
    for (std::uint32_t p = 1; p <= 10; ++p) {
      if (nthMatches(c.a, c.b, p)) got.push_back(p);
    }
    EXPECT_EQ(got, c.positions) << c.a << "n+" << c.b;
  }
}

// transformText reads and updates `wordStart`, so capitalization can carry over from one call to
// the next. The uppercase case also shows one letter widening into "SS".
TEST(TransformTest, UpperLowerAndCapitalize) {
  bool wordStart = true;
  EXPECT_EQ(transformText("stra\xC3\x9F"
                          "e \xC3\xA9t\xC3\xA9",
                          TextTransform::kUppercase, wordStart),
            "STRASSE \xC3\x89T\xC3\x89");
  EXPECT_EQ(transformText("ACME \xC3\x89"
                          "COLE \xD0\x9C\xD0\x98\xD0\xA0",
                          TextTransform::kLowercase, wordStart),
            "acme \xC3\xA9"
            "cole \xD0\xBC\xD0\xB8\xD1\x80");
  // Reset because each call leaves `wordStart` in the state after its last character.
  wordStart = true;
  // A word starts after a space or a hyphen but not after an apostrophe or underscore, and a word
  // that starts with a digit gets no capital.
  EXPECT_EQ(transformText("o'neil plumbing-and co_op 3rd", TextTransform::kCapitalize, wordStart),
            "O'neil Plumbing-And Co_op 3rd");
  // A word goes on across texts: "bold" then "word" is one word.
  wordStart = true;
  EXPECT_EQ(transformText("bold", TextTransform::kCapitalize, wordStart), "Bold");
  // "bold" ended mid-word, so `wordStart` is false and "word" stays lowercase.
  EXPECT_EQ(transformText("word", TextTransform::kCapitalize, wordStart), "word");
}

}  // namespace
}  // namespace quor::css
