// Selectors and the cascade, seen where they matter: the innerText of an element whose page
// styles its descendants.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/browser/test_pages.h"

namespace quor {
namespace {

using testing::elementById;
using testing::htmlDocument;

// One row of the parameterized tables. `name` also becomes the gtest case name through the
// instantiation lambdas, so it must be unique and contain only letters, digits and underscores.
struct CascadeCase {
  const char* name;
  const char* style;  // the page's <style> sheet
  const char* body;   // holds an element with id "t"
  // innerText of #t as the static browser gives it. Block boundaries show as "\r\n", a blank line
  // between paragraph-like blocks as "\r\n\r\n", and table cells as "\t".
  const char* expected;
};

// Names the case in gtest's messages instead of dumping the struct's bytes.
void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.name; }

// Shared fixture for both tables. It stays empty because each case carries its own sheet, markup
// and answer.
class CascadeTest : public ::testing::TestWithParam<CascadeCase> {};

// Wraps the case's sheet in a head style element and its markup in the body. On failure the whole
// assembled page is streamed, so the exact input that gave the wrong text is visible. An empty
// `style` gives an empty sheet, which the cases with "" rely on.
TEST_P(CascadeTest, GivesTheRenderedText) {
  const CascadeCase& c = GetParam();
  const std::string html = std::string("<!DOCTYPE html><html><head><style>") + c.style +
                           "</style></head><body>" + c.body + "</body></html>";
  auto document = htmlDocument(html);
  // The parse must yield an element with id "t". The ASSERT ends the test before `element` is
  // dereferenced on the next line.
  const auto element = elementById(*document, "t");
  ASSERT_TRUE(element) << html;
  EXPECT_EQ(element->innerText(), c.expected) << html;
}

// Each selector case hides or transforms some children of #t, and the expected text shows which
// ones matched. For example, "nth_last_child" hides the last two items, since -n+2 counts from the
// end and gives positions 2 and 1, leaving "1\r\n2". "first_last_only_child" hides items 1 and 3
// and uppercases the sole b, giving "2 X".
const CascadeCase kSelectorCases[] = {
    {"type", "b{display:none}", "<p id=t>a<b>x</b>c</p>", "ac"},
    {"type_ignores_case", "B{display:none}", "<p id=t>a<b>x</b>c</p>", "ac"},
    {"class", ".h{display:none}", "<p id=t>a<i class='x h'>x</i>c</p>", "ac"},
    {"escaped_class", ".sm\\:hide{display:none}", "<p id=t>a<i class='sm:hide'>x</i>c</p>", "ac"},
    {"class_is_case_sensitive", ".H{display:none}", "<p id=t>a<i class=h>x</i>c</p>", "axc"},
    {"id", "#h{display:none}", "<p id=t>a<i id=h>x</i>c</p>", "ac"},
    {"universal_child", "#t > *{display:none}", "<p id=t>a<i>x</i>c</p>", "ac"},
    {"attr_exists", "[data-x]{display:none}", "<p id=t>a<i data-x>x</i>c</p>", "ac"},
    {"attr_equals", "[lang=fr]{display:none}", "<p id=t>a<i lang=fr>x</i><i lang=en>y</i></p>",
     "ay"},
    {"attr_includes", "[rel~=nofollow]{display:none}",
     "<p id=t>a<a rel='ext nofollow'>x</a><a rel=nofollowing>y</a></p>", "ay"},
    {"attr_dash", "[lang|=en]{display:none}", "<p id=t><i lang=en-US>x</i><i lang=eng>y</i></p>",
     "y"},
    {"attr_prefix_suffix_substring",
     "[href^=tel]{display:none} [href$='.pdf']{display:none} [title*=ad]{display:none}",
     "<p id=t><a href=tel:1>x</a><a href=a.pdf>x</a><i title=bad>x</i><i title=ok>y</i></p>", "y"},
    {"attr_i_flag", "[data-k='ABC' i]{display:none}", "<p id=t>a<i data-k=abc>x</i></p>", "a"},
    {"attr_value_case_for_type", "input[type=HIDDEN]+b{display:none}",
     "<p id=t><input type=hidden><b>x</b>y</p>", "y"},
    {"attr_value_case_sensitive_otherwise", "[data-k=ABC]{display:none}",
     "<p id=t>a<i data-k=abc>x</i></p>", "ax"},
    {"descendant", "div i{display:none}", "<div id=t>a<span><i>x</i></span>c</div>", "ac"},
    {"child_only", "div > i{display:none}", "<div id=t><i>x</i><span><i>y</i></span></div>", "y"},
    {"next_sibling", "h3 + p{display:none}", "<div id=t><h3>T</h3><p>x</p><p>y</p></div>",
     "T\r\n\r\ny"},
    {"later_sibling", "h3 ~ p{display:none}",
     "<div id=t><p>a</p><h3>T</h3><p>x</p><b>y</b><p>z</p></div>", "a\r\n\r\nT\r\ny"},
    {"not", "#t i:not(.keep){display:none}", "<p id=t><i>x</i><i class=keep>y</i></p>", "y"},
    {"is_and_where", ":is(.a, .b) i, :where(#t) u{display:none}",
     "<p id=t class=a><i>x</i><u>y</u>z</p>", "z"},
    {"first_last_only_child",
     "li:first-child, li:last-child{display:none} b:only-child{text-transform:uppercase}",
     "<ul id=t><li>1</li><li>2 <b>x</b></li><li>3</li></ul>", "2 X"},
    {"nth_child_odd", "li:nth-child(odd){display:none}",
     "<ul id=t><li>1</li><li>2</li><li>3</li><li>4</li></ul>", "2\r\n4"},
    {"nth_last_child", "li:nth-last-child(-n+2){display:none}",
     "<ul id=t><li>1</li><li>2</li><li>3</li><li>4</li></ul>", "1\r\n2"},
    {"nth_of_type", "p:nth-of-type(2), span:last-of-type{display:none}",
     "<div id=t><span>s1</span><p>p1</p><span>s2</span><p>p2</p><p>p3</p></div>",
     "s1\r\n\r\np1\r\n\r\np3"},
    {"only_of_type", "b:only-of-type{display:none}", "<p id=t><b>x</b><i>y</i><i>z</i></p>", "yz"},
    {"root_and_empty", ":root body i:empty + b{display:none}", "<p id=t><i></i><b>x</b>y</p>", "y"},
    {"link_matches_a_with_href", "a:link{display:none}", "<p id=t><a href=x>x</a><a>y</a></p>",
     "y"},
    {"dynamic_never_match", "a:hover, a:visited, a:focus{display:none}",
     "<p id=t><a href=x>x</a></p>", "x"},
    {"pseudo_element_rule_applies_to_no_element", "b::before{display:none}", "<p id=t><b>x</b></p>",
     "x"},
    {"invalid_selector_drops_the_whole_rule", "b, i:bogus{display:none}",
     "<p id=t><b>x</b><i>y</i></p>", "xy"},
    {"unclosed_bracket_drops_the_rest", "p [{display:none} #t{display:none}", "<p id=t>x</p>", "x"},
    {"deep_descendant_chain", "a b c d e f{display:none}",
     "<div id=t><a><b><c><d><e><f>x</f>y</e></d></c></b></a></div>", "y"},
};
// The name lambda turns each case's `name` into the test name. Two cases with the same name would
// make gtest reject the instantiation.
INSTANTIATE_TEST_SUITE_P(Selectors, CascadeTest, ::testing::ValuesIn(kSelectorCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Cascade cases cover precedence, which goes later rule, then specificity, then !important, then
// the style attribute with !important rules above it. They also cover dropped invalid values and
// how display, visibility, white-space, floats and positioning turn into line breaks, tabs and
// spaces in innerText.
const CascadeCase kCascadeCases[] = {
    {"later_rule_wins", "i{display:none} i{display:inline}", "<p id=t>a<i>x</i></p>", "ax"},
    {"more_specific_wins_over_later", ".k i{display:none} i{display:inline}",
     "<p id=t class=k>a<i>x</i></p>", "a"},
    {"important_wins_over_specificity", "i{display:none !important} #x{display:inline}",
     "<p id=t>a<i id=x>x</i></p>", "a"},
    {"style_attribute_beats_rules", "#x{display:none}",
     "<p id=t>a<i id=x style='display:inline'>x</i></p>", "ax"},
    {"important_rule_beats_style_attribute", "#x{display:none!important}",
     "<p id=t>a<i id=x style='display:inline'>x</i></p>", "a"},
    {"invalid_value_dropped", "i{display:none} i{display:nonsense}", "<p id=t>a<i>x</i></p>", "a"},
    {"invalid_value_in_attribute_dropped", "",
     "<p id=t>a<i style='display:none;display:12px'>x</i></p>", "a"},
    {"hidden_attribute_yields_to_css", "div{display:block}", "<div id=t>a<div hidden>x</div></div>",
     "a\r\nx"},
    {"display_inherit_initial", "span{display:inherit} b{display:initial}",
     "<div id=t><div>a<span>x</span><b>y</b></div></div>", "a\r\nx\r\ny"},
    {"visibility_inherited_and_overridden", ".h{visibility:hidden} .v{visibility:visible}",
     "<div id=t>a<div class=h>x<span class=v>y</span>z</div>b</div>", "ayb"},
    {"hidden_text_keeps_its_spaces", ".h{visibility:hidden}",
     "<div id=t>a <span class=h>x</span> b</div>", "a  b"},
    {"text_transform_inherited", "div{text-transform:uppercase} .n{text-transform:none}",
     "<div id=t>ab <span>cd</span> <i class=n>ef</i></div>", "AB CD ef"},
    {"white_space_pre_from_css", ".p{white-space:pre}", "<div id=t class=p>a  b\n c</div>",
     "a  b\r\n c"},
    {"white_space_normal_on_pre", "pre{white-space:normal}", "<pre id=t>a  b\n c</pre>", "a b c"},
    {"pre_line", ".p{white-space:pre-line}", "<div id=t class=p> a  b \n  c </div>", "a b\r\nc"},
    {"block_span", "span{display:block}", "<div id=t>a<span>b</span>c</div>", "a\r\nb\r\nc"},
    {"inline_div", "div div{display:inline}", "<div id=t>a<div>b</div>c</div>", "abc"},
    {"inline_block", "b{display:inline-block}", "<div id=t>a <b> b </b> c</div>", "a b c"},
    {"flex_items_are_blocks", "#t{display:flex}", "<div id=t><span>a</span><span>b</span></div>",
     "a\r\nb"},
    {"float_is_block_level_out_of_flow", "i{float:right}", "<div id=t>a <i>x</i> b</div>",
     "a \r\nx\r\nb"},
    {"absolute_is_block_level", "i{position:absolute}", "<div id=t>a<i>x</i>b</div>",
     "a\r\nx\r\nb"},
    {"relative_stays_inline", "i{position:relative}", "<div id=t>a<i>x</i>b</div>", "axb"},
    {"table_cells_from_css", "span{display:table-cell} div div{display:table-row}",
     "<div id=t><div><span>a</span><span>b</span></div><div><span>c</span></div></div>",
     "a\tb\r\nc"},
    {"hidden_cell_has_no_tab", "td.x{display:none}",
     "<table id=t><tr><td>a</td><td class=x>b</td></tr></table>", "a"},
    {"display_contents", ".c{display:contents}", "<div id=t>a<div class=c>b</div>c</div>", "abc"},
    {"script_stays_hidden", "script, head{display:block}",
     "<div id=t>a<script>var x;</script></div>", "a"},
    {"media_rule", "@media print{i{display:none}} @media screen{b{display:none}}",
     "<p id=t><i>x</i><b>y</b></p>", "x"},
    {"supports_rule", "@supports (display:flex){b{display:none}}", "<p id=t><b>y</b>z</p>", "z"},
    {"image_align_left_floats", "", "<p id=t>a <img src=x.png align=left alt=i> b</p>", "a \r\nb"},
    {"rules_without_these_properties_are_ignored", "i{color:red} b{margin:0;display:none}",
     "<p id=t><i>x</i><b>y</b></p>", "x"},
};
// Same fixture and naming as the selector table, under the "Cascade" prefix.
INSTANTIATE_TEST_SUITE_P(Cascade, CascadeTest, ::testing::ValuesIn(kCascadeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Kept out of the tables because here #t itself is the hidden element, not one of its children.
// Its text keeps the spaces and the line break as written, with the line break given as "\r\n".
TEST(CascadeTest, ElementsHiddenByCssGiveTheirTextContent) {
  // As in browsers, an element that is not rendered reads as its text content.
  auto document =
      htmlDocument("<style>.x{display:none}</style><div class=x id=t>a <b>b</b>\n c</div>");
  // Uses the same lookup as the parameterized test, and the ASSERT guards the dereference that
  // follows.
  const auto element = elementById(*document, "t");
  ASSERT_TRUE(element);
  EXPECT_EQ(element->innerText(), "a b\r\n c");
}

// With scripts on, as in browsers, NOSCRIPT content is raw text: character references and
// markup in it stay as written, in UTF-8 and windows-1252 pages alike.
TEST(NoscriptTest, ContentIsReadAsWritten) {
  // Raw page bytes, the charset to decode them with, and the expected innerText in UTF-8. The
  // third case checks that the single windows-1252 byte comes out as its two-byte UTF-8 form. It
  // also checks that an uppercase end tag still closes the element.
  const struct {
    const char* bytes;
    const char* charset;
    const char* expected;
  } cases[] = {
      {"<noscript id=t>a &amp; b <img src='x?a=1&amp;b=2'></noscript>", "utf-8",
       "a &amp; b <img src='x?a=1&amp;b=2'>"},
      {"<noscript id=t>caf\xC3\xA9 &lt;x&gt; <b>y</b></noscript>", "utf-8",
       "caf\xC3\xA9 &lt;x&gt; <b>y</b>"},
      {"<noscript id=t>caf\xE9 &amp; <i>z</i></NOSCRIPT>", "windows-1252",
       "caf\xC3\xA9 &amp; <i>z</i>"},
      {"<head><noscript id=t><link href='a?b=1&amp;c=2'></noscript></head>", "utf-8",
       "<link href='a?b=1&amp;c=2'>"},
  };
  // Each case reads its page from scratch. The raw bytes are streamed on failure so the failing
  // case can be told apart.
  for (const auto& c : cases) {
    // parseStaticDocument is used instead of htmlDocument so that the charset given here decides
    // how the bytes are decoded.
    auto document = parseStaticDocument(c.bytes, "http://127.0.0.1/", c.charset);
    const auto element = elementById(*document, "t");
    ASSERT_TRUE(element) << c.bytes;
    EXPECT_EQ(element->innerText(), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace quor
