// A long page's tree is copied out of the parser library in steps while the page is parsed, and
// what was copied is freed in the library's tree. The tree must come out exactly as when it is
// copied whole after the parse: these tests parse each page both ways, with small slices and a
// step after every slice, so that steps fall everywhere, and compare every node.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser/static/html_parser.h"
#include "tests/support/tree_description.h"

namespace quor::dom {
namespace {

namespace fs = std::filesystem;

using quor::testing::describeTree;

// Builds the limits for one parse, with the slice size as given. When inSteps is set,
// copyEveryBytes is 1, so a copy step is due after every slice fed to the parser. Otherwise it is
// the largest std::size_t, a threshold no page reaches, so the tree is copied once after the parse
// ends.
ParsedHtml parse(const std::string& bytes, std::size_t sliceBytes, bool inSteps,
                 const char* charset = "utf-8") {
  ParseLimits limits;
  limits.sliceBytes = sliceBytes;
  limits.copyEveryBytes = inSteps ? 1 : static_cast<std::size_t>(-1);
  return parseHtmlBytes(bytes, charset, limits);
}

// Parses the page whole and in steps, with slices of each size, and compares the trees.
void expectSameTreeBothWays(const std::string& bytes, const std::string& name,
                            const char* charset = "utf-8") {
  // Each slice size moves the slice edges, and with them the step points, to other offsets within
  // the repeated markup. Across the three sizes, steps land inside tags, text, entities and
  // comments.
  for (const std::size_t slice : {std::size_t{31}, std::size_t{97}, std::size_t{200}}) {
    const ParsedHtml whole = parse(bytes, slice, false, charset);
    const ParsedHtml steps = parse(bytes, slice, true, charset);
    // The stop reasons are compared before the trees. A step that ends the parse early then fails
    // here with its own reason, and not only as a tree mismatch. ASSERT leaves the loop at the
    // first size that differs.
    ASSERT_EQ(steps.stopped, whole.stopped) << name << ", slices of " << slice;
    // Whole trees are compared through their text descriptions, so any node, attribute or order
    // that differs makes the strings differ.
    ASSERT_EQ(describeTree(steps.tree), describeTree(whole.tree))
        << name << ", slices of " << slice;
  }
}

// A count of zero or less gives the empty string.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The name only labels failures through SCOPED_TRACE; the html is the page that is parsed.
struct Case {
  const char* name;
  std::string html;
};

// What the tree construction may still change after a node is inserted, each repeated so that
// steps fall before, inside and after it.
const std::vector<Case>& cases() {
  // The function-local static is built on the first call and shared by every later call. Each case
  // repeats its pattern so that the page spans many slices, and many steps fall within it.
  static const std::vector<Case> list = {
      {"listings", "<!DOCTYPE html><html lang=en><head><title>t</title></head><body>" +
                       repeat("<div class=l><b>Name</b> text <a href=/x>link</a></div>\n", 40)},
      {"formatting_reopened_after_a_closed_block",
       repeat("<p><b class=k>bold</p><!--c--><!--d-->loose text that runs on for a while</b>", 12) +
           "<p>end"},
      {"formatting_left_open_over_many_blocks",
       "<i id=i1>" + repeat("<div>in italics</div> between ", 15) + "</i>after"},
      {"adoption_agency_moves_blocks",
       repeat("<a href=1>one<div>two</a>three</div>", 8) + repeat("<b>1<i>2</b>3</i>4 ", 8)},
      {"text_fostered_before_tables",
       repeat("text<table>x<tr><td>a</td></tr>y<td>b</td>z</table>w", 8)},
      {"elements_fostered_before_tables", repeat("<table><tr><p>p</p><td>c</td></tr></table>", 8)},
      {"forms_and_their_controls",
       repeat("<form id=f><input name=a></form><input name=b>", 6) + "<form id=g><div>" +
           repeat("<p>x</p><input name=c>", 10) + "</div>" +
           repeat("<table><form id=h><tr><td><input name=d></td></tr></form></table>", 5)},
      {"form_closed_with_its_parent", repeat("<div><form id=x></div><!--c--><input name=z>", 8)},
      {"form_left_open", "<form id=open>" + repeat("<p><select name=s><option>o</select></p>", 20)},
      {"late_html_and_body_attributes", "<html lang=en><body class=a>" + repeat("<p>x</p>", 20) +
                                            "<body class=b id=late><html dir=rtl lang=de>" +
                                            repeat("<p>y</p>", 5)},
      {"after_the_body_and_the_html", repeat("<p>x</p>", 20) +
                                          "</body><!--after body--> text after body </html>"
                                          "<!--after html--><p>reopened</p><!--last-->"},
      {"noscript_as_written", repeat("<noscript><p>a &amp; b</p></noscript><p>c</p>", 10)},
      {"templates", repeat("<template><td>t</td><p>x</template><p>after</p>", 10)},
      {"foreign_content",
       repeat("<svg viewBox='0 0 1 1'><g><title>t</title></g></svg><math><mi>x</mi></math>"
              "<p>p</p>",
              8)},
      {"whitespace_and_comments", repeat("  <p> a </p> <!-- c -->\n\t", 20)},
      {"deep_nesting", repeat("<div>", 700) + "deep" + repeat("</div>", 700) + "<p>after</p>"},
      {"frameset_after_whitespace", "<html><body>  \n  <frameset><frame src=a></frameset>"},
      {"frameset_refused_after_text",
       repeat("<p>text</p>", 10) + "<frameset><frame src=a></frameset><p>more</p>"},
      {"plaintext_at_the_end", repeat("<p>x</p>", 10) + "<plaintext><b>not a tag"},
      {"lists_and_tables_left_open", repeat("<ul><li>a<li>b<dl><dt>t<dd>d</dl>", 5) +
                                         "<table><tr><td>" + repeat("<p>in cell</p>", 10)},
      {"no_body_tag_text_only", repeat("plain text with &amp; entities ", 30)},
      // Open elements the steps go into: their finished children are copied before they close.
      {"listings_in_an_open_container",
       "<div id=header>h</div><div id=results>" +
           repeat("<div class=l><table><tr><td><a href=/x>n</a> t</td></tr></table></div>\n", 20) +
           "</div><div id=footer>f</div>"},
      {"containers_in_containers", "<div id=a>" + repeat("<p>a</p>", 10) + "<div id=b>" +
                                       repeat("<p>b</p>", 10) + "</div>" + repeat("<p>c</p>", 10) +
                                       "</div>" + repeat("<p>d</p>", 10)},
      {"containers_closed_by_their_parent",
       repeat("<ul><li>" + repeat("<p>x</p>", 6) + "<li><div>" + repeat("<p>y</p>", 6) + "</ul>",
              4)},
      {"layout_table", "<table><tr><td id=menu>m</td><td id=main>" + repeat("<p>row</p>", 30) +
                           "</td></tr></table><p>after</p>"},
      {"text_fostered_before_an_entered_table", "<table><tr><td>" + repeat("<p>x</p>", 20) +
                                                    "</td></tr>fostered<b>bold</b><tr><td>" +
                                                    repeat("<p>y</p>", 20) + "</td></tr></table>"},
      {"formatting_element_around_a_container",
       "<b id=f><div id=c>" + repeat("<p>x</p>", 20) + "</b>" + repeat("<p>y</p>", 10) + "</div>z"},
      {"formatting_element_inside_a_container",
       "<div id=c><i>" + repeat("<p>x</p>", 20) + "</div>" + repeat("<p>y</p>", 5)},
      {"select_and_options_in_a_container",
       "<div><select>" + repeat("<option>o</option>", 30) + "</select>" + repeat("<p>p</p>", 5)},
  };
  // A reference to the static is returned, so the list is not copied per test.
  return list;
}

// SCOPED_TRACE attaches the case name to any failure inside expectSameTreeBothWays, including
// failures in its ASSERTs, which end only that call.
TEST(TreeCopyTest, CopiedInStepsAsWhole) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    expectSameTreeBothWays(c.html, c.name);
  }
}

TEST(TreeCopyTest, OtherEncodingsCopiedInStepsAsWhole) {
  // The bytes above 0x7F here are not valid UTF-8, so the text only decodes through the
  // windows-1252 charset passed in. Slices can cut the page between any two of these bytes.
  const std::string page = "<p>caf\xE9 \x80</p>" + repeat("<noscript>\xE9&amp;</noscript><p>x", 10);
  expectSameTreeBothWays(page, "windows-1252", "windows-1252");
  // The charset passed is empty while the page carries a meta charset. Whatever encoding the
  // parser settles on, it must settle on the same one in steps as whole.
  expectSameTreeBothWays("<meta charset=koi8-r>" + repeat("<p>\xC1\xC2</p>", 20), "koi8-r", "");
}

TEST(TreeCopyTest, LongPageAtTheDefaultStepSize) {
  // A page of a few steps at the default sizes comes out whole; a limit reached after the first
  // steps still stops the parse and gives no tree.
  std::string large;
  // Each line is roughly 46 to 50 bytes, so the loop writes about 63,000 lines. Every line adds at
  // least seven nodes (div, b, a and four texts), well over the 100,000-node limit used below.
  for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) {
    large += "<div class=c" + std::to_string(i) + "><b>x</b> <a href=/p>y</a></div>\n";
  }
  // The reference tree uses 64 KiB slices with no copy steps.
  const ParsedHtml whole = parse(large, 64 * 1024, false);
  ParseLimits defaults;
  // Only the default limits are used here, so the test follows whatever step and slice sizes the
  // parser defaults to.
  const ParsedHtml steps = parseHtmlBytes(large, "utf-8", defaults);
  EXPECT_EQ(describeTree(steps.tree), describeTree(whole.tree));
  ParseLimits fewNodes;
  fewNodes.maxNodes = 100'000;
  // The node limit is reached only after earlier steps have already copied nodes out of the
  // library.
  const ParsedHtml stopped = parseHtmlBytes(large, "utf-8", fewNodes);
  EXPECT_EQ(stopped.stopped, ParseStop::kTooManyNodes);
  // A tree of one node shows that the nodes copied in earlier steps are dropped once the limit
  // stops the parse.
  EXPECT_EQ(stopped.tree.size(), 1u);
}

TEST(TreeCopyTest, RealPagesCopiedInStepsAsWhole) {
  // The first candidate folder that exists is used: the one beside the source tree, then the fixed
  // path.
  fs::path folder;
  for (const fs::path& candidate :
       {fs::path(QUOR_SOURCE_DIR) / ".." / "shared" / "pages", fs::path("/work/shared/pages")}) {
    // The error_code overload makes a missing or unreadable path return false, where the plain
    // overload would throw.
    std::error_code error;
    if (fs::is_directory(candidate, error)) {
      folder = candidate;
      break;
    }
  }
  // Without either folder the test fails at once, rather than passing with nothing checked.
  ASSERT_FALSE(folder.empty()) << "the shared pages folder is missing";
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Files other than .html pages are skipped.
    if (entry.path().extension() != ".html") continue;
    // Binary mode keeps the bytes exactly as stored, with no line-ending translation.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string page = bytes.str();
    SCOPED_TRACE(entry.path().filename().string());
    // 97 bytes gives many steps per page, and 4096 gives steps on coarser boundaries.
    for (const std::size_t slice : {std::size_t{97}, std::size_t{4096}}) {
      // Real pages carry their own encodings, so no charset is passed in either parse.
      const ParsedHtml whole = parse(page, slice, false, "");
      const ParsedHtml steps = parse(page, slice, true, "");
      ASSERT_EQ(describeTree(steps.tree), describeTree(whole.tree)) << "slices of " << slice;
    }
    ++pages;
  }
  // This fails if the folder held no .html page, so the loop cannot pass without checking
  // anything.
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace quor::dom
