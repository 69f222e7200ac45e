/*
 * Tests the page text that GetValidHTML builds from a document. The text is a first line "Key?"
 * followed by one "signature: value" line per body element, in document order, each ending in CR
 * LF. Golden fixture files check whole pages, and a parameterised table checks the edge rules:
 * skipped blanks, the 254-unit text limit, the markup limit and anchor lines. Separate tests cover
 * pageTextLines, which parses such text back into signature and value pairs, and ElementSignature.
 * Others cover the failure on a non-HTML document, and forEachBodyElement, which must hand over
 * exactly bodySnapshot's elements.
 */
#include "extractor/engine/page_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/browser/test_pages.h"

namespace quor {
namespace {

using testing::elementById;
using testing::htmlDocument;

// Reads the whole file. Binary mode keeps CR LF bytes as they are stored, so golden files compare
// byte for byte on every platform.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A failed GetValidHTML records a non-fatal failure with its status text and yields an empty
// string, so the caller's comparison fails too instead of dereferencing an error.
std::string pageText(const std::string& html) {
  auto document = htmlDocument(html);
  Result<std::string> text = GetValidHTML(*document);
  EXPECT_TRUE(text) << text.status().toString();
  return text ? *text : std::string();
}

// Golden files: each page.html in tests/fixtures/page_text has its page text in page.txt.
TEST(PageTextGoldenTest, EveryFixtureGivesItsGoldenText) {
  // Entries that are not .html are skipped, and every .html page must have a .txt file of the same
  // stem beside it. Iteration order does not matter because each page is compared on its own.
  const std::filesystem::path dir = std::filesystem::path(QUOR_TEST_DATA) / "page_text";
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".html") continue;
    std::filesystem::path golden = entry.path();
    golden.replace_extension(".txt");
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    // The second argument gives the document the page's own file URL.
    auto document = parseStaticDocument(readFile(entry.path()), "file://" + entry.path().string());
    Result<std::string> text = GetValidHTML(*document);
    ASSERT_TRUE(text) << entry.path();
    EXPECT_EQ(*text, readFile(golden)) << entry.path();
    ++compared;
  }
  // Guards against a missing or empty fixture folder, which would otherwise pass without comparing
  // anything.
  EXPECT_GT(compared, 0) << "no golden pages in " << dir;
}

// body is pasted between <body> and </body>; expected is the complete page text, including its
// "Key?" line.
struct PageTextCase {
  const char* name;
  std::string body;      // inside <body>
  std::string expected;  // the page text
};

class PageTextEdgeTest : public ::testing::TestWithParam<PageTextCase> {};

TEST_P(PageTextEdgeTest, GivesTheLines) {
  const PageTextCase& c = GetParam();
  EXPECT_EQ(pageText("<html><head></head><body>" + c.body + "</body></html>"), c.expected);
}

// These lengths sit on either side of the limits the cases probe: 2100 is over the 2048 markup
// limit, 254 is the largest text kept and 255 is the smallest dropped.
const std::string kLongMarkupHref(2100, 'h');
const std::string k254(254, 'x');
const std::string k255(255, 'x');
// 127 characters outside the BMP are 254 UTF-16 units; 128 are 256.
std::string emoji(int count) {
  // Each repeat appends the four UTF-8 bytes of one emoji, so the byte length is four times count.
  // emoji(127) is therefore 508 bytes yet is still kept, which shows the limit counts units.
  std::string s;
  for (int i = 0; i < count; ++i) s += "\xF0\x9F\x98\x80";
  return s;
}

// Worked rules from the table: the signature joins tag, id and class, so <span id=listingName
// class=bold> gives "SPANlistingNamebold". Values of one or two blanks give no line, while three
// blanks do. The br's CR LF becomes two dots. An anchor with text gives an OH line holding its
// markup, then an IT line holding its text. Text written straight into the body gives no line, and
// every nested element repeats the text it contains.
const PageTextCase kPageTextCases[] = {
    {"empty_body", "", "Key?\r\n"},
    {"signature_is_tag_id_class", "<span id=listingName class=bold>Ann</span>",
     "Key?\r\nSPANlistingNamebold: Ann\r\n"},
    {"no_id_no_class", "<b>x</b>", "Key?\r\nB: x\r\n"},
    {"one_and_two_blanks_are_skipped_three_are_not", "<pre> </pre><pre>  </pre><pre>   </pre>",
     "Key?\r\nPRE:    \r\n"},
    {"line_breaks_become_dots", "<div>a<br>b</div>",
     "Key?\r\nDIV: a\xC2\xB7\xC2\xB7"
     "b\r\n"},
    {"anchor_lines", "<a href=/x class=c>Go</a>",
     "Key?\r\nAcOH: <a href=\"/x\" class=\"c\">Go</a>\r\nAcIT: Go\r\n"},
    {"anchor_without_text", "<a href=/x><img src=a.png></a>", "Key?\r\n"},
    {"anchor_markup_over_2048", "<a href=\"" + kLongMarkupHref + "\">Go</a>", "Key?\r\n"},
    {"anchor_text_over_254_gives_only_markup", "<a href=/x>" + k255 + "</a>",
     "Key?\r\nAOH: <a href=\"/x\">" + k255 + "</a>\r\n"},
    {"text_of_254_units", "<i>" + k254 + "</i><u>" + k255 + "</u>", "Key?\r\nI: " + k254 + "\r\n"},
    {"units_not_bytes", "<i>" + emoji(127) + "</i><u>" + emoji(128) + "</u>",
     "Key?\r\nI: " + emoji(127) + "\r\n"},
    {"nested_elements_each_give_a_line", "<table><tr><td><span>v</span></td></tr></table>",
     "Key?\r\nTABLE: v\r\nTBODY: v\r\nTR: v\r\nTD: v\r\nSPAN: v\r\n"},
    {"same_signature_twice_in_document_order", "<p>one</p><p>two</p>",
     "Key?\r\nP: one\r\nP: two\r\n"},
    {"frames_are_not_walked", "<iframe src=\"inner.html\"></iframe><b>x</b>", "Key?\r\nB: x\r\n"},
    {"body_itself_gives_no_line", "text", "Key?\r\n"},
    // The signature keeps the tag name as reported; the anchor test compares it upper-cased.
    {"lower_case_svg_anchor_counts_as_anchor", "<svg><a href=/s><text>t</text></a></svg>",
     "Key?\r\naOH: <a href=\"/s\"><text>t</text></a>\r\naIT: t\r\ntext: t\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PageTextEdgeTest, ::testing::ValuesIn(kPageTextCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// pageTextLines always skips the first line, and splits each later line at its first ": ", so a
// value may itself hold ": ". Lines without that separator are dropped, and so are lines whose
// signature is empty. An empty value is kept, and so is a last line with no CR LF.
TEST(PageTextLinesTest, SplitsElementLinesAtTheirFirstSeparator) {
  const std::string text =
      "Key?\r\n"
      "DIVlisting: Oak Tree Caf\xC3\xA9: open late\r\n"
      "no separator here\r\n"
      ": an empty signature\r\n"
      "AbizOH: <a href=\"x\">Oak</a>\r\n"
      "SPANtel: \r\n"
      "Blast: no line end";
  const std::vector<PageTextLine> lines = pageTextLines(text);
  // Seven lines go in: the first line, the one without a separator and the one with an empty
  // signature are dropped, leaving four.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].signature, "DIVlisting");
  EXPECT_EQ(lines[0].value, "Oak Tree Caf\xC3\xA9: open late");
  EXPECT_EQ(lines[1].signature, "AbizOH");
  EXPECT_EQ(lines[1].value, "<a href=\"x\">Oak</a>");
  EXPECT_EQ(lines[2].signature, "SPANtel");
  EXPECT_EQ(lines[2].value, "");
  EXPECT_EQ(lines[3].signature, "Blast");
  EXPECT_EQ(lines[3].value, "no line end");
  // The first line is never an element's, whatever it holds.
  EXPECT_TRUE(pageTextLines("A: b\r\n").empty());
  EXPECT_TRUE(pageTextLines("").empty());
}

// The stray <td> outside any table is ignored by the HTML parser, so only three elements reach the
// snapshot. A class attribute of "x y" is joined with its inner blank intact.
TEST(ElementSignatureTest, RunsTagIdAndClassTogether) {
  auto document = htmlDocument(
      "<span id=listingName class=bold>a</span><div class=\"x y\">b</div><td>c</td><p id=p>d</p>");
  auto snapshot = document->bodySnapshot(SnapshotCaps{});
  ASSERT_TRUE(snapshot);
  std::vector<std::string> signatures;
  for (const ElementData& e : snapshot->elements) signatures.push_back(ElementSignature(e));
  EXPECT_EQ(signatures, (std::vector<std::string>{"SPANlistingNamebold", "DIVx y", "Pp"}));
}

// Loads an image through the static browser, polling every 50 ms until it is no longer busy. A
// document exists afterwards, but GetValidHTML must refuse it with "not an HTML document" in its
// message.
TEST(GetValidHtmlTest, FailsWithoutAnHtmlDocument) {
  auto browser = createStaticBrowser();
  const std::filesystem::path image =
      std::filesystem::path(QUOR_TEST_DATA) / "browser" / "pixel.png";
  ASSERT_TRUE(browser->navigate(image.string()));
  while (browser->busy()) browser->processEvents(std::chrono::milliseconds(50));
  ASSERT_NE(browser->document(), nullptr);
  Result<std::string> text = GetValidHTML(*browser->document());
  ASSERT_FALSE(text);
  EXPECT_NE(text.status().message().find("not an HTML document"), std::string::npos);
}

// Page text reads the body's elements one at a time; they must be the snapshot's, each told how
// many are still to come, and the two ways fail alike.
TEST(BodyElementsTest, OneAtATimeAsInTheSnapshot) {
  auto document = htmlDocument(
      "<div id=a class=c title=t>one <a href=/x>two</a></div><p>three<br>four</p>"
      "<table><tr><td>five</td></tr></table><span hidden>six</span>");
  const Result<BodySnapshot> snapshot = document->bodySnapshot(SnapshotCaps{});
  ASSERT_TRUE(snapshot);
  std::vector<std::string> visited;
  std::vector<std::size_t> toComeSeen;
  // toCome is the number of elements still to follow: of 9 elements the first sees 8 and the last
  // sees 0. The hidden span and the br are visited like any other element.
  const Status status = document->forEachBodyElement(SnapshotCaps{}, [&](const ElementData& e,
                                                                         std::size_t toCome) {
    visited.push_back(e.tagName + "|" + e.id + "|" + e.className + "|" + e.title + "|" +
                      e.innerText.value_or("-") + "|" + e.outerHtml.value_or("-") + "|" + e.href);
    toComeSeen.push_back(toCome);
  });
  ASSERT_TRUE(status) << status.toString();
  std::vector<std::string> expected;
  std::vector<std::size_t> expectedToCome;
  for (const ElementData& e : snapshot->elements) {
    expected.push_back(e.tagName + "|" + e.id + "|" + e.className + "|" + e.title + "|" +
                       e.innerText.value_or("-") + "|" + e.outerHtml.value_or("-") + "|" + e.href);
    // Computes the same count from the snapshot, so the first element gives 9 - 1 = 8.
    expectedToCome.push_back(snapshot->elements.size() - expected.size());
  }
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(toComeSeen, expectedToCome);
  EXPECT_EQ(visited.size(), 9u);  // DIV A P BR TABLE TBODY TR TD SPAN

  // On an image document, forEachBodyElement must fail without ever calling the callback, and with
  // the same message bodySnapshot gives.
  auto notHtml = createStaticBrowser();
  ASSERT_TRUE(notHtml->navigate(
      (std::filesystem::path(QUOR_TEST_DATA) / "browser" / "pixel.png").string()));
  while (notHtml->busy()) notHtml->processEvents(std::chrono::milliseconds(50));
  ASSERT_NE(notHtml->document(), nullptr);
  const Status refused = notHtml->document()->forEachBodyElement(
      SnapshotCaps{},
      [](const ElementData&, std::size_t) { ADD_FAILURE() << "an element of an image"; });
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message(),
            notHtml->document()->bodySnapshot(SnapshotCaps{}).status().message());
}

}  // namespace
}  // namespace quor
