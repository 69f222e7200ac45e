/*
 * Checks an element's innerText, and its UTF-16-limited variant innerTextUpTo, against expected
 * strings for small documents built with testing::htmlDocument and read through the element whose
 * id is t. Each parameterised case runs the same body: parse the page, look up t, and compare. The
 * failure message carries the input HTML, so a broken case shows its page. The expected strings
 * show the rules at work: white space collapses, line breaks come out as CR LF, table cells are
 * separated by tabs, and elements that are not rendered add nothing unless the element itself is
 * asked.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/browser/test_pages.h"

namespace quor {
namespace {

using testing::elementById;
using testing::htmlDocument;

// One parameterised case. name becomes the gtest case name, so it must be unique and made only of
// letters, digits and underscores.
struct InnerTextCase {
  const char* name;
  const char* html;  // holds an element with id "t"
  // The exact innerText in UTF-8, with every line break written as CR LF.
  const char* expected;
};

class InnerTextTest : public ::testing::TestWithParam<InnerTextCase> {};

TEST_P(InnerTextTest, MatchesTheRenderedText) {
  const InnerTextCase& c = GetParam();
  auto document = htmlDocument(c.html);
  const auto element = elementById(*document, "t");
  // ASSERT ends the case when no element has id t, so the next line never dereferences an empty
  // result.
  ASSERT_TRUE(element) << c.html;
  EXPECT_EQ(element->innerText(), c.expected) << c.html;
}

// Adjacent literals such as "\xC3\xA9" "A" are kept apart on purpose: a hex escape keeps eating
// hex digits, so "\xA9A" would be read as one overlong escape instead of a byte followed by A.
// Worked collapse: "  a \n\t b   " has its run of blank, newline, tab and blank merged into one
// blank, and its leading and trailing runs dropped, which gives "a b".
const InnerTextCase kInnerTextCases[] = {
    // White space collapses to one blank and disappears at the start and end of a line.
    {"collapse", "<div id=t>  a \n\t b   </div>", "a b"},
    {"collapse_across_inline_elements", "<div id=t>a <b> b </b> c</div>", "a b c"},
    {"space_kept_by_the_first_text_that_holds_it", "<div><span id=t>a </span>b</div>", "a "},
    {"space_dropped_at_the_end_of_the_line", "<div><span id=t>a </span></div>", "a"},
    {"space_after_collapsed_space_dropped", "<div>a <span id=t> b</span></div>", "b"},
    {"images_keep_the_spaces_around_them", "<div id=t>a <img src=x.png> b</div>", "a  b"},
    {"segment_break_between_wide_characters", "<div id=t>\xE6\x9D\xB1\n\xE4\xBA\xAC</div>",
     "\xE6\x9D\xB1\xE4\xBA\xAC"},
    // Only the characters on either side of the break count, wherever they stand in a word.
    {"segment_break_between_wide_ends_of_words",
     "<div id=t>ab\xE6\x9D\xB1\n\xE4\xBA\xAC\xC3\xA9</div>", "ab\xE6\x9D\xB1\xE4\xBA\xAC\xC3\xA9"},
    {"blank_between_wide_characters_kept", "<div id=t>\xE6\x9D\xB1 \xE4\xBA\xAC</div>",
     "\xE6\x9D\xB1 \xE4\xBA\xAC"},
    {"blank_and_break_between_wide_characters_dropped",
     "<div id=t>\xE6\x9D\xB1 \n\xE4\xBA\xAC x\x01 y</div>", "\xE6\x9D\xB1\xE4\xBA\xAC x\x01 y"},
    {"segment_break_kept_after_a_word_ending_narrow",
     "<div id=t>\xE6\x9D\xB1"
     "a\n\xE4\xBA\xAC</div>",
     "\xE6\x9D\xB1"
     "a \xE4\xBA\xAC"},
    {"pre_keeps_white_space", "<pre id=t>a  b\n  c </pre>", "a  b\r\n  c "},
    {"pre_drops_the_newline_after_its_start_tag", "<pre id=t>\nx</pre>", "x"},
    // Line breaks.
    {"br", "<div id=t>a<br>b</div>", "a\r\nb"},
    {"br_removes_spaces_around_it", "<div id=t>a <br> b</div>", "a\r\nb"},
    {"br_at_the_start_and_end_count", "<div id=t><br>a<br></div>", "\r\na\r\n"},
    {"br_itself_has_no_text", "<div>a<br id=t>b</div>", ""},
    {"blocks_break_lines", "<div id=t>a<div>b</div>c</div>", "a\r\nb\r\nc"},
    {"p_adds_a_blank_line", "<div id=t>a<p>b</p>c</div>", "a\r\n\r\nb\r\n\r\nc"},
    {"p_breaks_merge_with_block_breaks", "<div id=t><div><p>a</p></div><div>b</div></div>",
     "a\r\n\r\nb"},
    {"leading_and_trailing_breaks_dropped", "<div id=t><p>a</p></div>", "a"},
    {"headings_and_lists", "<div id=t><h1>T</h1><ul><li>a</li><li>b</li></ul></div>",
     "T\r\na\r\nb"},
    {"empty_blocks_add_nothing", "<div id=t>a<div></div><div></div>b</div>", "a\r\nb"},
    {"hr", "<div id=t>a<hr>b</div>", "a\r\nb"},
    // Tables: cells separated by tabs, rows by line breaks, nothing after the last ones.
    {"table", "<table id=t><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
     "a\tb\r\nc\td"},
    {"row", "<table><tr id=t><td> a </td><td>b</td></tr></table>", "a\tb"},
    {"empty_cells_keep_their_tabs", "<table id=t><tr><td></td><td>b</td><td></td></tr></table>",
     "\tb\t"},
    {"rows_across_sections",
     "<table id=t><thead><tr><th>h</th></tr></thead><tbody><tr><td>x</td></tr></tbody></table>",
     "h\r\nx"},
    {"nested_tables",
     "<table id=t><tr><td>a<table><tr><td>b</td><td>c</td></tr></table></td><td>d</td></tr>"
     "</table>",
     "a\r\nb\tc\r\n\td"},
    {"block_in_cell", "<table id=t><tr><td><div>a</div></td><td>b</td></tr></table>", "a\r\n\tb"},
    {"hidden_cell_is_not_last", "<table id=t><tr><td>a</td><td hidden>b</td></tr></table>", "a"},
    {"table_in_text", "<div id=t>x<table><tr><td>a</td></tr></table>y</div>", "x\r\na\r\ny"},
    // Characters.
    {"entities", "<span id=t>&amp; &lt;b&gt; &eacute;&#233;&#x41; &quot;</span>",
     "& <b> \xC3\xA9\xC3\xA9"
     "A \""},
    {"nbsp_is_not_collapsed", "<span id=t>a&nbsp;&nbsp;b</span>",
     "a\xC2\xA0\xC2\xA0"
     "b"},
    {"non_ascii",
     "<span id=t>K\xC3\xB6nigstra\xC3\x9F"
     "e \xF0\x9F\x98\x80</span>",
     "K\xC3\xB6nigstra\xC3\x9F"
     "e \xF0\x9F\x98\x80"},
    // What is not rendered adds nothing.
    {"script_and_style", "<div id=t>a<script>var x;</script><style>p{}</style>b</div>", "ab"},
    {"hidden_attribute", "<div id=t>a<span hidden>x</span>b</div>", "ab"},
    {"hidden_input", "<div id=t>a<input type=hidden value=v>b</div>", "ab"},
    {"noscript_with_scripting_on", "<div id=t>a<noscript><b>x</b></noscript>b</div>", "ab"},
    {"template", "<div id=t>a<template><b>x</b></template>b</div>", "ab"},
    {"textarea_has_no_inner_text", "<div id=t>a<textarea>text</textarea>b</div>", "ab"},
    {"closed_details_show_the_summary", "<details id=t><summary>s</summary><p>more</p></details>",
     "s"},
    {"open_details_show_all", "<details open id=t><summary>s</summary><p>more</p></details>",
     "s\r\n\r\nmore"},
    {"hidden_spaces_do_not_separate", "<div id=t>a <script>x</script> b</div>", "a b"},
    // An element that is not rendered itself gives its text content.
    {"script_itself", "<body><script id=t>var a = 1;\n</script></body>", "var a = 1;\r\n"},
    {"hidden_element_itself", "<div hidden id=t>  a <b>b</b>\n</div>", "  a b\r\n"},
    {"inside_hidden", "<div hidden><span id=t> x  y </span></div>", " x  y "},
    {"title", "<html><head><title id=t>A &amp; B</title></head></html>", "A & B"},
    // Form controls.
    {"select_shows_its_options",
     "<div id=t>a<select><option>x</option><option> y  z</option>"
     "</select>b</div>",
     "a\r\nx\r\ny z\r\nb"},
    {"optgroup",
     "<select id=t><optgroup label=g><option>x</option></optgroup><option>y</option>"
     "</select>",
     "x\r\ny"},
    {"button_content", "<div id=t>a<button> go </button>b</div>", "agob"},
};

INSTANTIATE_TEST_SUITE_P(Cases, InnerTextTest, ::testing::ValuesIn(kInnerTextCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// innerTextUpTo returns the text when its length in UTF-16 units is at most the limit, and
// std::nullopt otherwise; a returned text must equal innerText. Worked: "abcde" is 5 units, so it
// fits 5 but not 4. Two emoji are 8 UTF-8 bytes but only 4 units, so they fit 4. "a<br>b" gives a,
// CR, LF, b, which is 4 units.
TEST(InnerTextLimitTest, StopsAtTheLimitCountedInUtf16Units) {
  // U+1F600 takes two UTF-16 units.
  auto document = htmlDocument(
      "<p id=ascii>abcde</p><p id=emoji>\xF0\x9F\x98\x80\xF0\x9F\x98\x80</p>"
      "<div id=lines>a<br>b</div>");
  const struct {
    const char* id;
    std::size_t limit;
    bool fits;
  } cases[] = {
      {"ascii", 5, true},  {"ascii", 4, false}, {"emoji", 4, true},
      {"emoji", 3, false}, {"lines", 4, true},  {"lines", 3, false},  // CR LF counts two
  };
  // Every id is looked up again in the same document; only the limit and the expected outcome
  // change between entries.
  for (const auto& c : cases) {
    const auto e = elementById(*document, c.id);
    ASSERT_TRUE(e);
    const auto text = e->innerTextUpTo(c.limit);
    EXPECT_EQ(text.has_value(), c.fits) << c.id << " limit " << c.limit;
    // Only a text that fit is compared with the unlimited innerText.
    if (text) {
      EXPECT_EQ(*text, e->innerText());
    }
  }
}

// Builds 200000 nested spans around the word "deep". The element walks innerText, innerTextUpTo
// and outerHtmlUpTo must each finish on this tree, and so must bodySnapshot.
TEST(InnerTextDepthTest, DeepTreesAreWalkedWithoutRecursion) {
  // Far deeper than a recursive walk's stack would allow.
  constexpr int kDepth = 200000;
  std::string html = "<body><div id=t>";
  for (int i = 0; i < kDepth; ++i) html += "<span>";
  html += "deep";
  for (int i = 0; i < kDepth; ++i) html += "</span>";
  html += "</div></body>";
  auto document = htmlDocument(html);
  const auto t = elementById(*document, "t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->innerText(), "deep");
  // "deep" is 4 UTF-16 units, one more than the limit of 3, so the result is empty.
  EXPECT_EQ(t->innerTextUpTo(3), std::nullopt);
  // The markup holds 200000 span tags, far past 100 characters, so the result must be nullopt and
  // not a cut string.
  EXPECT_EQ(t->outerHtmlUpTo(100), std::nullopt);
  auto snapshot = document->bodySnapshot(SnapshotCaps{});
  ASSERT_TRUE(snapshot);
  // Snapshot elements come in document order, so the last one is the innermost span, and its text
  // is "deep".
  EXPECT_EQ(snapshot->elements.back().innerText, "deep");
}

}  // namespace
}  // namespace quor
